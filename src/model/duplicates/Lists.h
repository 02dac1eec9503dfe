#pragma once
// The duplicates manager's lists without windows: the entry list ("All"), the name list (the
// navigator), the "User" groups, the selection rules, the filters, the clean-up after actions, the
// captions that follow the lists, and the list files.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/duplicates/Records.h"
#include "model/duplicates/Scan.h"

namespace bexo::model::dups {

// One listed file. Actions use `path`, held whole in memory; the records' 255-byte Name is for the
// list files only.
struct TCloneEntry {
  std::string path;
  int64_t size = 0;
  std::string fileType;
  std::string dateModified;
  int imageIndex = 0;
  int colorId = 1;  // 1 or 2
  int groupId = 0;  // the scan group
  int id = 0;       // running number, 1 upwards
  uint64_t device = 0, inode = 0;
  int64_t mtimeNs = 0;

  std::string Name() const;    // the file name
  std::string Folder() const;  // the folder holding it
};

// One distinct file name.
struct TNodeItem {
  std::string name;
  std::string path;  // the first file of that name
  std::string size;  // its display size
  int imageIndex = 0;
  std::string staticText;  // "(" total " in " n " files." ")"
};

// A file's type name and icon, from the desktop where there is one.
struct TTypeInfo {
  std::string typeName;
  int imageIndex = 0;
};
using TTypeProvider = std::function<TTypeInfo(const std::string& path)>;
using TDateFormatter = std::function<std::string(int64_t unixNs)>;
// "MP3 File" from the extension ("File" without one).
TTypeInfo DefaultTypeInfo(const std::string& path);
// The local date and time, "YYYY-MM-DD HH:MM:SS".
std::string DefaultDateText(int64_t unixNs);

struct TUserRow {
  int id = 0;  // the entry
  bool checked = false;
};
struct TUserGroup {
  std::string name;  // the header: a file name
  std::vector<TUserRow> rows;
};

// What the list filters keep; days are local days (CivilDay), both bounds included.
struct TListFilter {
  bool byDate = false;
  int64_t fromDay = 0, toDay = 0;
  bool bySize = false;
  int64_t minKb = 0, maxKb = 0;  // entries' bytes div 1023, both included
  bool byType = false;
  std::string type;
};
struct TFilterOutcome {
  bool applied = false;  // false: nothing changes (no filter ticked, or the message)
  std::string message;
  std::vector<size_t> indices;  // entries that pass
};
TFilterOutcome ApplyListFilter(const std::vector<TCloneEntry>& entries, const TListFilter& filter);

// Selection rules of "All" (entry indices to select).
std::vector<size_t> SelectOneInEachGroup(const std::vector<TCloneEntry>& entries);
std::vector<size_t> SelectAllButFirstInEachGroup(const std::vector<TCloneEntry>& entries);
// Within every group, every entry of that type but the group's first of that type; the list's very
// first entry is never selected.
std::vector<size_t> SelectAllOfType(const std::vector<TCloneEntry>& entries, const std::string& type);
// "Jump to next/previous marked file": the first selected row after (before) `focused`, or -1.
int JumpToMarked(const std::vector<bool>& selected, int focused, bool next);

// Captions and messages that depend on the lists.
std::string SelectTypeCaption(const std::string& type, bool contextMenu);
std::string RemoveFilesCaption(int checked);
std::string RemoveGroupCaption(const std::string& group);
std::string UserFooter(int64_t totalBytes, int files);
std::string SelectedStatus(int n);

// Where an action was started from, for its messages.
enum class TListKind { All, User };

class TDuplicateLists {
 public:
  bool multipleGroups = true;  // "Allow multiple groups in lists"
  bool removeOrphans = true;   // "Automatically remove group orphans"

  // Replaces the lists with a scan's groups.
  void SetFromScan(const TScanResult& scan, const TTypeProvider& types = DefaultTypeInfo,
                   const TDateFormatter& dates = DefaultDateText);
  // "Clear &All": empties the entry list, the name list and "User".
  void Clear();

  const std::vector<TCloneEntry>& Entries() const { return entries_; }
  const std::vector<TNodeItem>& Nodes() const { return nodes_; }
  // The type names of the listed files, in order of appearance.
  const std::vector<std::string>& TypeNames() const { return typeNames_; }
  int IndexOfId(int id) const;
  const TCloneEntry* EntryById(int id) const;

  // "User": a group of that name's files that still exist (unless listed already); the list is
  // emptied first unless several groups are allowed.
  void AddNameToUser(const std::string& name, const std::function<bool(const std::string&)>& exists);
  std::vector<TUserGroup>& UserGroups() { return user_; }
  const std::vector<TUserGroup>& UserGroups() const { return user_; }
  std::string UserGroupFooter(const TUserGroup& group) const;
  int CheckedCount() const;
  std::vector<int> CheckedIds() const;
  void CheckFirstOfEachUserGroup();
  void InvertUserChecks();
  void UncheckAllUser();
  void RemoveCheckedUserRows();
  void RemoveUserGroup(size_t group);
  void ClearUser() { user_.clear(); }

  // After an action: the handled entries leave every list (their folders are remembered for the
  // empty-folder question), then group orphans go when that option is on, and the name list is
  // rebuilt. Entries not named stay.
  void RemoveHandled(const std::vector<int>& ids);

  const std::set<std::string>& FoldersList() const { return folders_; }
  // Folders files were removed from that are now empty.
  int EmptyFolderCount() const;
  void ClearFoldersList() { folders_.clear(); }

  // The work lists "clist.cln" and "clistN.cln" (every field), and the lists saved on exit (".CLN"
  // with Name, Size, FileType, DateModified, ImageIndex, ColorId, GroupID and ID; ".CLP" whole).
  // Entries whose path is longer than a record holds are left out and counted. False, with the
  // reason, when a file could not be written (the old one stays).
  bool WriteListFiles(const std::string& entriesFile, const std::string& nodesFile, bool saved, int* leftOut,
                      std::string* error) const;
  // The bytes of the two files, for writing them elsewhere (another thread).
  void EncodeListFiles(bool saved, std::string& entries, std::string& nodes, int* leftOut) const;
  // Reads saved lists: whole records only, every length clamped to its field, and an entry kept only
  // when its size is a number that still matches a regular file not listed yet; groups left with one
  // file are dropped. Returns the number of entries taken.
  int ReadListFiles(const std::string& entriesFile, const TTypeProvider& types = DefaultTypeInfo);

 private:
  void RebuildNodes();
  void DropIdsFromUser(const std::set<int>& ids);

  std::vector<TCloneEntry> entries_;
  std::vector<TNodeItem> nodes_;
  std::vector<std::string> typeNames_;
  std::vector<TUserGroup> user_;
  std::set<std::string> folders_;
  int nextId_ = 1;
};

// Writes the two list files, each through a temporary file renamed over the old one.
bool WriteListFilePair(const std::string& entriesFile, const std::string& entryBytes, const std::string& nodesFile,
                       const std::string& nodeBytes, std::string* error);

}  // namespace bexo::model::dups
