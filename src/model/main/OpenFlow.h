#pragma once
// Adding files to the list: the one supported-extension list, the loader each extension goes to,
// the records the list owns, the outcome of opening one file, folder walks, batch loads that can be
// stopped, and the log's lines.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/song/Loaders.h"
#include "model/song/Song.h"

namespace bexo::model {

// Every extension the tag library reads, upper case with the dot (".MP3").
const std::vector<std::string>& SupportedExtensions();
bool IsSupportedExtension(const std::string& path);
// The open dialog's first filter: "Supported formats (*.mp3 *.flac ...)".
std::string SupportedFilesFilter();

enum class TLoaderKind { MP3, FLAC, Unified };
TLoaderKind LoaderForExtension(const std::string& upperExtension);
const char* LoaderName(TLoaderKind k);  // "mp3", "flac", "unified"

// Absolute and lexically normal; names are then compared byte for byte.
std::string NormalisePath(const std::string& path);

struct TListEntry {
  std::unique_ptr<TMp3Song> song;
  bool checked = false;
};

// The records of the list, in load order.
class TSongList {
 public:
  int Count() const { return int(entries_.size()); }
  TMp3Song& Song(int i) { return *entries_[size_t(i)].song; }
  const TMp3Song& Song(int i) const { return *entries_[size_t(i)].song; }
  bool Checked(int i) const { return entries_[size_t(i)].checked; }
  void SetChecked(int i, bool on) { entries_[size_t(i)].checked = on; }
  int Find(const std::string& normalisedName) const;
  void Append(std::unique_ptr<TMp3Song> song);
  // Puts a file's new record (read again after a save) in place of its old one: the record keeps
  // its address and row, so every window holding it goes on showing it.
  void Replace(int index, std::unique_ptr<TMp3Song> song);
  // The record's file was moved to `newName`: its name, the name index and an embedded thumbnail's
  // file follow; afterRename tells the views.
  void Rename(int index, const std::string& newName);
  // The row of a record, -1 when it is not in the list.
  int IndexOf(const TMp3Song* song) const;
  // Removes exactly these records (indexes in any order, repeats allowed).
  void Remove(std::vector<int> indexes);
  void Clear();
  std::vector<int> CheckedIndexes() const;
  // Called around every append with the new record's row, so that a view can follow.
  std::function<void(int)> beforeAppend, afterAppend;
  // Called after a record was replaced in place, with its row.
  std::function<void(int)> afterReplace;
  // Called after a record's file was renamed, with its row.
  std::function<void(int)> afterRename;
  // Called with each record just before it is freed (removal, clearing, the list's end), so that a
  // window holding it can let go first.
  std::function<void(const TMp3Song&)> beforeFree;

  TSongList() = default;
  TSongList(const TSongList&) = delete;
  TSongList& operator=(const TSongList&) = delete;
  ~TSongList();

 private:
  void Forget(const TMp3Song& song);
  std::vector<TListEntry> entries_;
  // How many records carry each name: a miss is answered without walking the list.
  std::unordered_map<std::string, int> names_;
};

// The log's lines: date and time, ": ", message. A CR or LF in a message never starts a new line.
class TLog {
 public:
  static constexpr size_t kMaxLines = 2000;
  void Append(const std::string& message);
  // A line that already carries its time (read back from the log file).
  void AppendLine(const std::string& line);
  // Above 2,000 lines the log is emptied when it is shown; true when it was.
  bool ApplyLineLimit();
  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }
  // Reads the lines of the log file (a missing file gives none), and writes them all through a
  // temporary file renamed over it; false with the file and the reason in `error`.
  bool Load(const std::string& file, std::string* error = nullptr);
  bool Save(const std::string& file, std::string* error = nullptr) const;
  // Messages without their time, as the command line prints them.
  std::vector<std::string> messages;
  // The clock; tests set a fixed one.
  std::function<std::string()> now;

 private:
  std::vector<std::string> lines_;
};
std::string LogTimeNow();
// "bexo.log" in the data folder.
std::string LogFile();

enum class TOpenStatus { Added, Listed, Failed };
const char* OpenStatusName(TOpenStatus s);  // "added", "listed", "failed"

struct TOpenOutcome {
  TOpenStatus status = TOpenStatus::Failed;
  int result = 0;          // unified result code of a failure
  std::string error;       // the failure in words
  std::string loader;      // "mp3", "flac", "unified" (empty when no loader ran)
  std::string caption;     // the progress caption after this file
  int index = -1;          // the record's row (added or listed)
};

// One set of tag objects: each thread that reads files has its own.
class TFileOpener {
 public:
  TFileOpener();
  ~TFileOpener();
  TLoaderOptions options;
  // Reads the file into a new record, without touching any list.
  TLoadResult Read(const std::string& normalisedName, std::string& loaderName);
  // Folder pictures are chosen once per folder during a load; a new load looks again.
  void ForgetFolderPictures() { folderPictures_.Forget(); }

 private:
  TFolderPictures folderPictures_;
  std::unique_ptr<TID3v2Tag> id3v2_;
  std::unique_ptr<TFlacTag> flac_;
  std::unique_ptr<TTags> tags_;
};

// Opens one file into the list: added, listed (already there) or failed with code and words; the
// caption and the log line follow the outcome.
TOpenOutcome DoOpenAudioFile(TSongList& list, TFileOpener& opener, TLog& log, const std::string& fileName);

// The files under a folder, files before sub-folders, each in byte order; links to folders are not
// followed, unreadable folders are skipped, only regular files with a supported extension count.
std::vector<std::string> WalkFolder(const std::string& folder);
// The same walk, file by file: `folder` is told each folder before its files (false stops the walk),
// `file` each file (false stops it). False when the walk was stopped.
struct TWalkVisitor {
  std::function<bool(const std::string& folder)> folder;
  std::function<bool(const std::string& file)> file;
};
bool WalkFolder(const std::string& folder, const TWalkVisitor& visit);
// The files of one folder by the same rules, without its sub-folders.
std::vector<std::string> ListFolder(const std::string& folder);
// Command-line and dropped paths: files as given, folders walked.
std::vector<std::string> ExpandPaths(const std::vector<std::string>& paths);

// A batch load: every file in order until `cancel` is set (checked before each file).
struct TBatchProgress {
  int done = 0, total = 0;
  const TOpenOutcome* last = nullptr;
};
std::vector<TOpenOutcome> LoadFiles(TSongList& list, TFileOpener& opener, TLog& log, const std::vector<std::string>& files,
                                    const std::atomic<bool>& cancel,
                                    const std::function<void(const TBatchProgress&)>& progress = {});

}  // namespace bexo::model
