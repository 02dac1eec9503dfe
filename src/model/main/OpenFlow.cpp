/*
 * Turns file names into list records and keeps a log of the attempts. DoOpenAudioFile normalises a
 * name and answers from TSongList when the file is already listed. Otherwise it checks that the
 * file exists, is a regular file and has a supported extension, then lets TFileOpener pick the
 * MP3, FLAC or unified loader and appends the new record. Folder walks and ExpandPaths produce the
 * names, and LoadFiles feeds them to DoOpenAudioFile one by one, stopping on a cancel flag.
 * TSongList keeps a per-name count beside its entries and calls view callbacks around appends,
 * replacements, renames and frees.
 */
#include "model/main/OpenFlow.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/FileInfo.h"
#include "core/Text.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "model/settings/IniFile.h"
#include "model/settings/Paths.h"
#include "tags/ResultCodes.h"
#include "tags/Tags.h"

namespace fs = std::filesystem;

namespace bexo::model {

const std::vector<std::string>& SupportedExtensions() {
  // Built once on first use and shared by every caller.
  static const std::vector<std::string> kExtensions = {
      ".MP3", ".MP2", ".MP1", ".FLAC", ".OGA", ".OGG", ".OPUS", ".OGV", ".SPX", ".M4A", ".M4B", ".M4P",
      ".MP4", ".M4V", ".3GP", ".WMA", ".WMV", ".ASF", ".APE", ".WV",  ".MPC", ".MPP", ".MP+", ".OFR",
      ".OFS", ".WAV", ".RF64", ".AIF", ".AIFF", ".AIFC", ".DSF", ".DFF"};
  return kExtensions;
}

bool IsSupportedExtension(const std::string& path) {
  // The extension is matched byte for byte, so it has to come in the same upper-case form with its
  // dot.
  const std::string ext = fileinfo::UpperExtension(path);
  const auto& all = SupportedExtensions();
  return std::find(all.begin(), all.end(), ext) != all.end();
}

std::string SupportedFilesFilter() {
  std::string f = "Supported formats (";
  bool first = true;
  for (const auto& e : SupportedExtensions()) {
    if (!first) f += ' ';
    first = false;
    // Each entry is lower-cased behind a '*': ".MP3" becomes "*.mp3".
    f += "*" + text::AsciiLower(e);
  }
  return f + ")";
}

TLoaderKind LoaderForExtension(const std::string& ext) {
  if (ext == ".MP3") return TLoaderKind::MP3;
  if (ext == ".FLAC") return TLoaderKind::FLAC;
  // Every other extension, supported or not, goes to the unified loader.
  return TLoaderKind::Unified;
}

const char* LoaderName(TLoaderKind k) {
  switch (k) {
    case TLoaderKind::MP3: return "mp3";
    case TLoaderKind::FLAC: return "flac";
    default: return "unified";
  }
}

std::string NormalisePath(const std::string& path) {
  std::error_code ec;
  // The path is made absolute against the current folder, or kept as given when that fails.
  // lexically_normal then drops "." and ".." without reading the disk, so "/x/a/./b/../c.mp3"
  // becomes "/x/a/c.mp3" and links are not resolved.
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  return p.lexically_normal().string();
}

// ---- The list ----

int TSongList::Find(const std::string& name) const {
  // The name count answers a miss at once; a hit still scans the rows and gives the first row with
  // that name.
  if (names_.find(name) == names_.end()) return -1;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].song->sFileName == name) return int(i);
  return -1;
}

void TSongList::Append(std::unique_ptr<TMp3Song> song) {
  const int row = Count();
  // Both callbacks get the count taken before the push, which is the new record's row; the song
  // must not be null, since its name is read.
  if (beforeAppend) beforeAppend(row);
  ++names_[song->sFileName];
  entries_.push_back({std::move(song), false});
  if (afterAppend) afterAppend(row);
}

void TSongList::Replace(int index, std::unique_ptr<TMp3Song> song) {
  // For a bad row or a null record nothing happens, and afterReplace is not called.
  if (index < 0 || index >= Count() || !song) return;
  TMp3Song& old = *entries_[size_t(index)].song;
  // The name index changes only when the new record carries another name; the old name's count
  // drops, and its key is erased at zero.
  if (song->sFileName != old.sFileName) {
    auto it = names_.find(old.sFileName);
    if (it != names_.end() && --it->second <= 0) names_.erase(it);
    ++names_[song->sFileName];
  }
  // The new record is move-assigned into the existing object rather than swapping the pointer, so
  // the record keeps its address.
  old = std::move(*song);
  if (afterReplace) afterReplace(index);
}

void TSongList::Rename(int index, const std::string& newName) {
  if (index < 0 || index >= Count()) return;
  TMp3Song& song = *entries_[size_t(index)].song;
  // When the name is the same, there is no index change and no afterRename call.
  if (song.sFileName == newName) return;
  auto it = names_.find(song.sFileName);
  if (it != names_.end() && --it->second <= 0) names_.erase(it);
  ++names_[newName];
  // A thumbnail made again later reads its picture from the file under its new name.
  if (song.Thumbnail && song.Thumbnail->origin == TPictureOrigin::Embedded && song.Thumbnail->file == song.sFileName)
    song.Thumbnail->file = newName;
  song.sFileName = newName;
  if (afterRename) afterRename(index);
}

int TSongList::IndexOf(const TMp3Song* song) const {
  // Addresses are compared, so only this very record is found, not another record with the same
  // name.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].song.get() == song) return int(i);
  return -1;
}

void TSongList::Forget(const TMp3Song& song) {
  // beforeFree runs before the name count drops; erasing the entry is left to the caller.
  if (beforeFree) beforeFree(song);
  auto it = names_.find(song.sFileName);
  if (it != names_.end() && --it->second <= 0) names_.erase(it);
}

void TSongList::Remove(std::vector<int> indexes) {
  // Sorting and dropping repeats means each row goes once. Removing from the highest row down
  // keeps the lower rows still to be removed in place: [1, 3, 1] removes row 3, then row 1.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    if (*it < 0 || *it >= Count()) continue;
    Forget(*entries_[size_t(*it)].song);
    entries_.erase(entries_.begin() + *it);
  }
}

void TSongList::Clear() {
  // Each record is passed to beforeFree, last row first, before any entry is freed.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) Forget(*it->song);
  entries_.clear();
  names_.clear();
}

// Clearing here gives beforeFree one call for each record still listed when the list ends.
TSongList::~TSongList() { Clear(); }

std::vector<int> TSongList::CheckedIndexes() const {
  std::vector<int> out;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].checked) out.push_back(int(i));
  return out;
}

// ---- The log ----

std::string LogTimeNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // localtime_r is the POSIX re-entrant form and gives local time.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void TLog::Append(const std::string& message) {
  // Invalid UTF-8 is repaired and line breaks become blanks; `messages` keeps the text without the
  // time.
  std::string m = text::SanitizeUtf8(message);
  for (char& c : m)
    if (c == '\r' || c == '\n') c = ' ';
  messages.push_back(m);
  lines_.push_back((now ? now() : LogTimeNow()) + ": " + m);
}

void TLog::AppendLine(const std::string& line) {
  // The same repair is applied, but no time is added and `messages` is not touched.
  std::string m = text::SanitizeUtf8(line);
  for (char& c : m)
    if (c == '\r' || c == '\n') c = ' ';
  lines_.push_back(m);
}

std::string LogFile() { return (fs::path(DataFolder()) / "bexo.log").string(); }

bool TLog::Load(const std::string& file, std::string* error) {
  std::error_code ec;
  // A missing log file leaves the lines as they are; lines that are read are appended to those
  // already held, and empty ones are dropped.
  if (!fs::exists(fs::path(file), ec)) return true;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = file + ": cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  for (const auto& line : text::SplitLines(ss.str()))
    if (!line.empty()) AppendLine(line);
  return true;
}

bool TLog::Save(const std::string& file, std::string* error) const {
  std::string body;
  for (const auto& l : lines_) body += l + "\n";
  std::string why;
  if (!WriteFileAtomically(file, body, &why)) {
    if (error) *error = file + ": cannot be written (" + why + ")";
    return false;
  }
  return true;
}

bool TLog::ApplyLineLimit() {
  if (lines_.size() <= kMaxLines) return false;
  // The whole log is emptied rather than cut back to the limit; `messages` is left alone.
  lines_.clear();
  return true;
}

// ---- Opening ----

const char* OpenStatusName(TOpenStatus s) {
  switch (s) {
    case TOpenStatus::Added: return "added";
    case TOpenStatus::Listed: return "listed";
    default: return "failed";
  }
}

TFileOpener::TFileOpener()
    : id3v2_(std::make_unique<TID3v2Tag>()), flac_(std::make_unique<TFlacTag>()), tags_(std::make_unique<TTags>()) {
  options.programFolder = ProgramFolder();
}
TFileOpener::~TFileOpener() = default;

TLoadResult TFileOpener::Read(const std::string& name, std::string& loaderName) {
  // Each read points the options at this opener's own folder-picture cache, which persists across
  // the files of a load until ForgetFolderPictures.
  options.folderPictures = &folderPictures_;
  TLoaderKind kind = LoaderForExtension(fileinfo::UpperExtension(name));
  TLoadResult r;
  if (kind == TLoaderKind::MP3) {
    // The tag object is reused between files, so it is cleared before each read.
    id3v2_->Clear();
    r = LoadMP3File(*id3v2_, name, options);
    loaderName = "mp3";
    if (r.result == 0) return r;
    // MP3 files with only ID3v1, Lyrics3 or APEv2, or with none, still get a row.
  } else if (kind == TLoaderKind::FLAC) {
    flac_->Clear();
    loaderName = "flac";
    // A FLAC file that fails is not retried with the unified loader.
    return LoadFLACFile(*flac_, name, options);
  }
  // This is reached by every other extension and by an MP3 file the MP3 loader rejected, which
  // then reports "unified".
  loaderName = "unified";
  return LoadTaggedFile(*tags_, name, options);
}

namespace {
std::string Words(int code) {
  const char* t = ResultText(code);
  return t ? t : "unknown failure";
}
}  // namespace

TOpenOutcome DoOpenAudioFile(TSongList& list, TFileOpener& opener, TLog& log, const std::string& fileName) {
  TOpenOutcome out;
  const std::string name = NormalisePath(fileName);
  const std::string shown = text::SanitizeUtf8(name);
  // A file already listed is answered with its row, without reading, logging or a caption.
  int existing = list.Find(name);
  if (existing >= 0) {
    out.status = TOpenStatus::Listed;
    out.index = existing;
    return out;
  }
  // Every failure sets the status, code, words and caption, logs one line, and returns a copy of
  // the outcome.
  auto fail = [&](int code, std::string words) {
    out.status = TOpenStatus::Failed;
    out.result = code;
    out.error = std::move(words);
    out.caption = "Loading fail... " + shown;
    log.Append("Failed to load... " + shown);
    return out;
  };
  std::error_code ec;
  // status follows links, so a link to a regular file passes, while a link to a folder fails as
  // not a regular file.
  fs::file_status st = fs::status(fs::path(name), ec);
  if (ec || !fs::exists(st)) return fail(urSourceMissing, Words(urSourceMissing));
  if (!fs::is_regular_file(st)) return fail(urCannotOpen, "not a regular file");
  if (!IsSupportedExtension(name)) return fail(urFormatNotSupported, Words(urFormatNotSupported));
  TLoadResult r;
  // A loader that throws becomes an ordinary failure, keeping the exception's text when there is
  // one.
  try {
    r = opener.Read(name, out.loader);
  } catch (const std::exception& e) {
    return fail(urAnyOther, e.what());
  } catch (...) {
    return fail(urAnyOther, Words(urAnyOther));
  }
  // A zero result without a record still fails, with the catch-all code.
  if (r.result != 0 || !r.song) return fail(r.result ? r.result : urAnyOther, Words(r.result ? r.result : urAnyOther));
  // The record carries the normalised name, so a later Find matches it.
  r.song->sFileName = name;
  list.Append(std::move(r.song));
  out.status = TOpenStatus::Added;
  // Append pushes to the end, so the new row is the last one.
  out.index = list.Count() - 1;
  out.caption = "Successfully loaded... " + shown;
  log.Append("Successfully loaded... " + shown);
  return out;
}

// ---- Walks ----

namespace {
// The supported files and the sub-folders of one folder, each in byte order. A link to a file counts
// as the file; a link to a folder is never followed.
bool ReadFolder(const fs::path& dir, std::vector<std::string>& files, std::vector<std::string>* folders) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  // An unreadable folder gives false; an error while iterating stops with the entries gathered so
  // far and still gives true.
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& e = *it;
    std::error_code sec;
    fs::file_status link = e.symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(link)) {
      if (folders) folders->push_back(e.path().string());
      continue;
    }
    fs::file_status target = fs::is_symlink(link) ? e.status(sec) : link;
    // A link counts by its target; a broken link or a non-regular target is skipped.
    if (sec || !fs::is_regular_file(target)) continue;
    if (IsSupportedExtension(e.path().string())) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  if (folders) std::sort(folders->begin(), folders->end());
  return true;
}

bool Walk(const fs::path& dir, const TWalkVisitor& visit, int depth) {
  // Past 256 levels the walk goes no deeper, but it is not reported as stopped.
  if (depth > 256) return true;
  std::vector<std::string> files, folders;
  // An unreadable folder is skipped, and the folder callback is not called for it.
  if (!ReadFolder(dir, files, &folders)) return true;
  // The folder callback comes after the folder was read and before any of its files; sub-folders
  // follow all of the files.
  if (visit.folder && !visit.folder(dir.string())) return false;
  for (const auto& f : files)
    if (!visit.file(f)) return false;
  for (const auto& f : folders)
    if (!Walk(f, visit, depth + 1)) return false;
  return true;
}
}  // namespace

bool WalkFolder(const std::string& folder, const TWalkVisitor& visit) {
  return Walk(fs::path(NormalisePath(folder)), visit, 0);
}

std::vector<std::string> WalkFolder(const std::string& folder) {
  std::vector<std::string> out;
  // There is no folder callback, and the file callback never stops the walk.
  WalkFolder(folder, TWalkVisitor{{}, [&out](const std::string& f) {
                                    out.push_back(f);
                                    return true;
                                  }});
  return out;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> files;
  ReadFolder(fs::path(NormalisePath(folder)), files, nullptr);
  return files;
}

std::vector<std::string> ExpandPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::error_code ec;
    // symlink_status is used, so a link to a folder is passed on as a file name and later fails as
    // not a regular file; names are left for DoOpenAudioFile to normalise.
    if (fs::is_directory(fs::symlink_status(fs::path(p), ec))) {
      auto w = WalkFolder(p);
      out.insert(out.end(), w.begin(), w.end());
    } else {
      out.push_back(p);
    }
  }
  return out;
}

std::vector<TOpenOutcome> LoadFiles(TSongList& list, TFileOpener& opener, TLog& log, const std::vector<std::string>& files,
                                    const std::atomic<bool>& cancel,
                                    const std::function<void(const TBatchProgress&)>& progress) {
  std::vector<TOpenOutcome> outcomes;
  for (const auto& f : files) {
    // Cancel is checked before each file, so a file already being opened always finishes; the
    // outcomes then cover only the files tried.
    if (cancel.load()) break;
    outcomes.push_back(DoOpenAudioFile(list, opener, log, f));
    // `last` points into the outcomes vector and is valid only during the callback, since the next
    // push may move the vector's contents.
    if (progress) progress({int(outcomes.size()), int(files.size()), &outcomes.back()});
  }
  return outcomes;
}

}  // namespace bexo::model
