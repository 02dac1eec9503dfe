/*
 * Keeps the duplicates manager's lists in memory and in list files. SetFromScan and ReadListFiles
 * fill entries_ group by group, giving each entry a running id, and both end in RebuildNodes,
 * which derives the name list from entries_. The "User" groups hold only entry ids, so
 * RemoveHandled, after erasing entries, also drops their ids from user_ and rebuilds the nodes.
 * The free selection functions take the entry list and rely on each group's entries being
 * adjacent, which both fill paths produce. EncodeListFiles turns the lists into fixed records, and
 * ReadListFiles checks each record against the file on disk before keeping it.
 */
#include "model/duplicates/Lists.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <tuple>

#include "core/Text.h"
#include "model/duplicates/FileOps.h"
#include "model/settings/IniFile.h"

namespace bexo::model::dups {

// rfind gives npos for a path without a slash, and npos + 1 wraps to 0, so the whole path is then
// the name.
std::string TCloneEntry::Name() const { return path.substr(path.rfind('/') + 1); }
std::string TCloneEntry::Folder() const { return FolderOf(path); }

// The extension is what follows the last dot of the file name: "song.mp3" gives "MP3 File", while
// ".bashrc" (dot first) and "notes." (dot last) give plain "File".
TTypeInfo DefaultTypeInfo(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {"File", 0};
  return {text::AsciiUpper(name.substr(dot + 1)) + " File", 0};
}

std::string DefaultDateText(int64_t ns) {
  // Seconds are floored, not truncated, so -1 ns gives second -1 rather than 0; a failing
  // localtime_r yields an empty text.
  int64_t secs = ns / 1000000000;
  if (ns % 1000000000 < 0) --secs;
  const time_t t = time_t(secs);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

TFilterOutcome ApplyListFilter(const std::vector<TCloneEntry>& entries, const TListFilter& f) {
  TFilterOutcome out;
  // With no filter ticked, applied stays false and the caller changes nothing.
  if (!f.byDate && !f.bySize && !f.byType) return out;
  // A reversed date range is refused before any entry is looked at, again with applied false.
  if (f.byDate && f.fromDay > f.toDay) {
    out.message = "\"From\" date cannot be bigger than \"To\" date, please review dates to continue.";
    return out;
  }
  out.applied = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TCloneEntry& e = entries[i];
    if (f.bySize) {
      // Sizes are counted in units of 1023 bytes, both bounds included: 2046 bytes gives 2.
      const int64_t units = e.size / 1023;
      if (units < f.minKb || units > f.maxKb) continue;
    }
    if (f.byDate) {
      const int64_t day = LocalDayOf(e.mtimeNs);
      if (day < f.fromDay || day > f.toDay) continue;
    }
    if (f.byType && e.fileType != f.type) continue;
    out.indices.push_back(i);
  }
  return out;
}

// A group starts where groupId differs from the previous entry's, so this picks each group's first
// entry.
std::vector<size_t> SelectOneInEachGroup(const std::vector<TCloneEntry>& entries) {
  std::vector<size_t> out;
  for (size_t i = 0; i < entries.size(); ++i)
    if (i == 0 || entries[i].groupId != entries[i - 1].groupId) out.push_back(i);
  return out;
}

// The complement of SelectOneInEachGroup: every entry whose group matches the entry before it.
std::vector<size_t> SelectAllButFirstInEachGroup(const std::vector<TCloneEntry>& entries) {
  std::vector<size_t> out;
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].groupId == entries[i - 1].groupId) out.push_back(i);
  return out;
}

std::vector<size_t> SelectAllOfType(const std::vector<TCloneEntry>& entries, const std::string& type) {
  std::vector<size_t> out;
  bool firstOfTypeSeen = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    // The flag resets at each group boundary, so each group keeps its own first entry of the type
    // unselected: in a group [a.mp3, b.txt, c.mp3] with type "MP3 File" only c.mp3 is picked.
    if (i > 0 && entries[i].groupId != entries[i - 1].groupId) firstOfTypeSeen = false;
    if (entries[i].fileType != type) continue;
    if (!firstOfTypeSeen) {
      firstOfTypeSeen = true;
      continue;
    }
    if (i > 0) out.push_back(i);
  }
  return out;
}

// focused may be -1 when nothing is focused: "next" then scans from row 0, and "previous" starts
// at min(focused - 1, n - 1), so a focus past the end starts at the last row. With n = 5 and
// focused = 2, "previous" tries 1 then 0.
int JumpToMarked(const std::vector<bool>& selected, int focused, bool next) {
  const int n = int(selected.size());
  if (next) {
    for (int i = std::max(focused + 1, 0); i < n; ++i)
      if (selected[size_t(i)]) return i;
  } else {
    for (int i = std::min(focused - 1, n - 1); i >= 0; --i)
      if (selected[size_t(i)]) return i;
  }
  return -1;
}

std::string SelectTypeCaption(const std::string& type, bool contextMenu) {
  return (contextMenu ? "Select all duplicates for type: " : "Select all duplicates of type ") + type;
}

std::string RemoveFilesCaption(int checked) {
  return "Remove the selected\"" + std::to_string(checked) + (checked == 1 ? " file" : " files") +
         "\" from the list (no files are deleted)";
}

std::string RemoveGroupCaption(const std::string& group) {
  return "Remove group \"" + group + "\" from the list (no files are deleted)";
}

std::string UserFooter(int64_t totalBytes, int files) {
  return DisplaySize(totalBytes) + " found in " + std::to_string(files) + " duplicate files.";
}

std::string SelectedStatus(int n) { return std::to_string(n) + " duplicates selected"; }

// ---- TDuplicateLists ----

void TDuplicateLists::SetFromScan(const TScanResult& scan, const TTypeProvider& types, const TDateFormatter& dates) {
  // Clear resets nextId_, so ids run from 1 in scan order; type names are collected once each, in
  // order of first appearance.
  Clear();
  for (const auto& g : scan.groups) {
    for (const auto& f : g.files) {
      TCloneEntry e;
      e.path = f.path;
      e.size = f.size;
      const TTypeInfo t = types(f.path);
      e.fileType = t.typeName;
      e.imageIndex = t.imageIndex;
      e.dateModified = dates(f.mtimeNs);
      e.colorId = g.color;
      e.groupId = g.id;
      e.id = nextId_++;
      e.device = f.device;
      e.inode = f.inode;
      e.mtimeNs = f.mtimeNs;
      if (std::find(typeNames_.begin(), typeNames_.end(), e.fileType) == typeNames_.end())
        typeNames_.push_back(e.fileType);
      entries_.push_back(std::move(e));
    }
  }
  RebuildNodes();
}

// The remembered folders and the two options are left as they are.
void TDuplicateLists::Clear() {
  entries_.clear();
  nodes_.clear();
  typeNames_.clear();
  user_.clear();
  nextId_ = 1;
}

// A linear search, -1 when absent; the pointer EntryById returns is only good until entries_ next
// changes.
int TDuplicateLists::IndexOfId(int id) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].id == id) return int(i);
  return -1;
}

const TCloneEntry* TDuplicateLists::EntryById(int id) const {
  const int i = IndexOfId(id);
  return i < 0 ? nullptr : &entries_[size_t(i)];
}

void TDuplicateLists::RebuildNodes() {
  nodes_.clear();
  // The map only finds a name's node; nodes_ keeps first-appearance order, and totals runs
  // parallel to it.
  std::map<std::string, size_t> byName;
  std::vector<std::pair<int64_t, int>> totals;
  for (const auto& e : entries_) {
    const std::string name = e.Name();
    auto it = byName.find(name);
    if (it == byName.end()) {
      byName.emplace(name, nodes_.size());
      // A node's path, display size and icon come from the first entry of that name.
      nodes_.push_back({name, e.path, DisplaySize(e.size), e.imageIndex, {}});
      totals.push_back({e.size, 1});
    } else {
      totals[it->second].first += e.size;
      totals[it->second].second += 1;
    }
  }
  // Two "a.mp3" of 1500 bytes each give size "2 KB" and the text "(3 KB in 2 files.)", since 3000
  // bytes round up to 3 KB.
  for (size_t i = 0; i < nodes_.size(); ++i)
    nodes_[i].staticText =
        "(" + DisplaySize(totals[i].first) + " in " + std::to_string(totals[i].second) + " files." + ")";
}

void TDuplicateLists::AddNameToUser(const std::string& name, const std::function<bool(const std::string&)>& exists) {
  // When several groups are not allowed the list starts over, so the new group is the only one.
  if (!multipleGroups) user_.clear();
  // Ids already in any group are skipped, so adding the same name twice yields no second group.
  std::set<int> listed;
  for (const auto& g : user_)
    for (const auto& r : g.rows) listed.insert(r.id);
  TUserGroup group{name, {}};
  for (const auto& e : entries_)
    if (e.Name() == name && !listed.count(e.id) && exists(e.path)) group.rows.push_back({e.id, false});
  // A name whose files are all listed or gone adds nothing.
  if (!group.rows.empty()) user_.push_back(std::move(group));
}

std::string TDuplicateLists::UserGroupFooter(const TUserGroup& group) const {
  int64_t total = 0;
  // Rows whose entry is no longer listed add no bytes but still count as files.
  for (const auto& r : group.rows)
    if (const TCloneEntry* e = EntryById(r.id)) total += e->size;
  return UserFooter(total, int(group.rows.size()));
}

int TDuplicateLists::CheckedCount() const { return int(CheckedIds().size()); }

std::vector<int> TDuplicateLists::CheckedIds() const {
  std::vector<int> ids;
  for (const auto& g : user_)
    for (const auto& r : g.rows)
      if (r.checked) ids.push_back(r.id);
  return ids;
}

void TDuplicateLists::CheckFirstOfEachUserGroup() {
  for (auto& g : user_)
    for (size_t i = 0; i < g.rows.size(); ++i) g.rows[i].checked = i == 0;
}

void TDuplicateLists::InvertUserChecks() {
  for (auto& g : user_)
    for (auto& r : g.rows) r.checked = !r.checked;
}

void TDuplicateLists::UncheckAllUser() {
  for (auto& g : user_)
    for (auto& r : g.rows) r.checked = false;
}

void TDuplicateLists::RemoveCheckedUserRows() {
  // Checked rows go first; groups left with no rows are then dropped.
  for (auto& g : user_)
    g.rows.erase(std::remove_if(g.rows.begin(), g.rows.end(), [](const TUserRow& r) { return r.checked; }), g.rows.end());
  user_.erase(std::remove_if(user_.begin(), user_.end(), [](const TUserGroup& g) { return g.rows.empty(); }), user_.end());
}

void TDuplicateLists::RemoveUserGroup(size_t group) {
  // An index out of range is ignored.
  if (group >= user_.size()) return;
  for (auto& r : user_[group].rows) r.checked = false;
  user_.erase(user_.begin() + std::ptrdiff_t(group));
}

void TDuplicateLists::DropIdsFromUser(const std::set<int>& ids) {
  for (auto& g : user_)
    g.rows.erase(std::remove_if(g.rows.begin(), g.rows.end(), [&](const TUserRow& r) { return ids.count(r.id) > 0; }),
                 g.rows.end());
}

void TDuplicateLists::RemoveHandled(const std::vector<int>& ids) {
  const std::set<int> handled(ids.begin(), ids.end());
  std::vector<int> groups;  // from the last handled entry to the first
  // Walked from the end so that erasing at i does not shift the entries still to be visited.
  for (size_t i = entries_.size(); i-- > 0;) {
    if (!handled.count(entries_[i].id)) continue;
    groups.push_back(entries_[i].groupId);
    // Each handled file's folder is remembered for EmptyFolderCount.
    folders_.insert(entries_[i].Folder());
    entries_.erase(entries_.begin() + std::ptrdiff_t(i));
  }
  DropIdsFromUser(handled);
  if (removeOrphans) {
    std::set<int> orphans;
    // A group left with exactly one entry loses it: a group of three with two handled drops its
    // last. A group named twice in groups is empty the second time and left alone.
    for (int g : groups) {
      std::vector<size_t> left;
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].groupId == g) left.push_back(i);
      if (left.size() == 1) {
        orphans.insert(entries_[left[0]].id);
        entries_.erase(entries_.begin() + std::ptrdiff_t(left[0]));
      }
    }
    // A list then left with a single entry of any group is emptied too.
    if (entries_.size() == 1) {
      orphans.insert(entries_[0].id);
      entries_.clear();
    }
    DropIdsFromUser(orphans);
    // With orphans removed, User groups of one row are dropped as well; without the option only
    // empty groups go, just below.
    user_.erase(std::remove_if(user_.begin(), user_.end(), [](const TUserGroup& g) { return g.rows.size() <= 1; }),
                user_.end());
  }
  user_.erase(std::remove_if(user_.begin(), user_.end(), [](const TUserGroup& g) { return g.rows.empty(); }), user_.end());
  RebuildNodes();
}

// Folders that cannot be opened are not counted; reading a folder stops at its first entry other
// than "." and "..".
int TDuplicateLists::EmptyFolderCount() const {
  int n = 0;
  for (const auto& folder : folders_) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) continue;
    bool empty = true;
    while (struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") {
        empty = false;
        break;
      }
    }
    ::closedir(d);
    if (empty) ++n;
  }
  return n;
}

void TDuplicateLists::EncodeListFiles(bool saved, std::string& entryBytes, std::string& nodeBytes, int* leftOut) const {
  // left counts the entries and the nodes that are skipped, across both lists.
  int left = 0;
  entryBytes.clear();
  nodeBytes.clear();
  entryBytes.reserve(entries_.size() * kCloneRecordSize);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TCloneEntry& e = entries_[i];
    // A path longer than a record's 255-byte Name is skipped.
    if (e.path.size() > kMaxRecordPath) {
      ++left;
      continue;
    }
    TCloneRecord r;
    r.Name = e.path;
    r.Size = std::to_string(e.size);
    r.FileType = e.fileType;
    r.DateModified = e.dateModified;
    r.ImageIndex = e.imageIndex;
    r.ColorId = e.colorId;
    r.GroupID = e.groupId;
    r.ID = e.id;
    // Only the work lists carry the entry's position in IDX_LISTB; saved lists leave it 0.
    if (!saved) r.IDX_LISTB = int32_t(i);
    auto bytes = EncodeCloneRecord(r);
    entryBytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  for (const auto& n : nodes_) {
    if (n.path.size() > kMaxRecordPath || n.name.size() > kMaxRecordPath) {
      ++left;
      continue;
    }
    auto bytes = EncodeNodeItems({n.name, n.path, n.size, n.imageIndex, n.staticText});
    nodeBytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  if (leftOut) *leftOut = left;
}

bool WriteListFilePair(const std::string& entriesFile, const std::string& entryBytes, const std::string& nodesFile,
                       const std::string& nodeBytes, std::string* error) {
  std::string why;
  // Both folders are made before either file is written.
  if (!MakeFolders(FolderOf(entriesFile), why) || !MakeFolders(FolderOf(nodesFile), why)) {
    if (error) *error = why;
    return false;
  }
  // The entries file is written first: if the nodes write fails, the entries file has already been
  // replaced.
  if (!WriteFileAtomically(entriesFile, entryBytes, &why)) {
    if (error) *error = entriesFile + ": " + why;
    return false;
  }
  if (!WriteFileAtomically(nodesFile, nodeBytes, &why)) {
    if (error) *error = nodesFile + ": " + why;
    return false;
  }
  return true;
}

bool TDuplicateLists::WriteListFiles(const std::string& entriesFile, const std::string& nodesFile, bool saved,
                                     int* leftOut, std::string* error) const {
  std::string entryBytes, nodeBytes;
  EncodeListFiles(saved, entryBytes, nodeBytes, leftOut);
  return WriteListFilePair(entriesFile, entryBytes, nodesFile, nodeBytes, error);
}

int TDuplicateLists::ReadListFiles(const std::string& entriesFile, const TTypeProvider& types) {
  // The lists are cleared first, so a file that cannot be opened leaves them empty and returns 0.
  Clear();
  std::string bytes;
  {
    FILE* f = std::fopen(entriesFile.c_str(), "rb");
    if (!f) return 0;
    char buf[1 << 16];
    size_t n;
    // A list is never larger than a few hundred megabytes of records; stop reading beyond that.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (size_t(512) << 20)) bytes.append(buf, n);
    std::fclose(f);
  }
  struct TKey {
    uint64_t device, inode;
    bool operator<(const TKey& o) const { return device != o.device ? device < o.device : inode < o.inode; }
  };
  std::set<TKey> seen;
  std::vector<TCloneEntry> loaded;
  // Only whole records are decoded; a partial record at the end is ignored.
  for (size_t off = 0; off + kCloneRecordSize <= bytes.size(); off += kCloneRecordSize) {
    const TCloneRecord r = DecodeCloneRecord(
        std::span<const uint8_t, kCloneRecordSize>(reinterpret_cast<const uint8_t*>(bytes.data()) + off, kCloneRecordSize));
    // Name must be an absolute path and Size 1 to 19 decimal digits, else the record is skipped.
    if (r.Name.empty() || r.Name[0] != '/' || r.Size.empty() || r.Size.size() > 19 ||
        !std::all_of(r.Size.begin(), r.Size.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int64_t size = std::stoll(r.Size);
    struct stat st {};
    // lstat does not follow links; the path must still be a regular file of the recorded size.
    if (::lstat(r.Name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || int64_t(st.st_size) != size) continue;
    // A second record for the same device and inode is dropped.
    if (!seen.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second) continue;
    TCloneEntry e;
    e.path = r.Name;
    e.size = size;
    const TTypeInfo t = types(e.path);
    e.fileType = t.typeName;
    e.imageIndex = t.imageIndex;
    // The modification time and its text come from the file now, not from the record.
    e.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    e.dateModified = DefaultDateText(e.mtimeNs);
    // The record's group is used only as part of the regrouping key below.
    e.groupId = r.GroupID;
    e.device = uint64_t(st.st_dev);
    e.inode = uint64_t(st.st_ino);
    loaded.push_back(std::move(e));
  }
  // Groups in the order they first appear, each of one name and size and with two or more files;
  // numbered anew.
  using TKeyOfGroup = std::tuple<int, std::string, int64_t>;
  std::vector<TKeyOfGroup> order;
  std::map<TKeyOfGroup, std::vector<size_t>> members;
  for (size_t i = 0; i < loaded.size(); ++i) {
    // Files count as one group only when they share the old group id, the file name and the size.
    TKeyOfGroup key{loaded[i].groupId, loaded[i].Name(), loaded[i].size};
    auto& m = members[key];
    if (m.empty()) order.push_back(key);
    m.push_back(i);
  }
  int group = 0;
  for (const auto& g : order) {
    const auto& m = members[g];
    // A group with fewer than two surviving files is dropped and takes no number.
    if (m.size() < 2) continue;
    for (size_t i : m) {
      TCloneEntry e = loaded[i];
      e.groupId = group;
      // Colours alternate by the new group number: group 0 gets 1, group 1 gets 2.
      e.colorId = 1 + group % 2;
      e.id = nextId_++;
      if (std::find(typeNames_.begin(), typeNames_.end(), e.fileType) == typeNames_.end()) typeNames_.push_back(e.fileType);
      entries_.push_back(std::move(e));
    }
    ++group;
  }
  RebuildNodes();
  return int(entries_.size());
}

}  // namespace bexo::model::dups
