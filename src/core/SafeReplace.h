#pragma once
// The one way any format rewrites a file. The whole new file is built in a temporary file created
// exclusively in the same folder, every write is checked, the temporary file is fsynced, given the
// original's mode (and owner where allowed) and renamed over the original, and the folder is fsynced
// (should that fail, the original is put back under its name and the failure reported).
// The original is never truncated, deleted or partly overwritten before the new file is complete; on
// any failure it is untouched and the temporary file is removed. A symbolic link is followed: its
// target is replaced, the link stays.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Stream.h"

namespace bexo {

enum class TReplaceResult {
  Ok,
  NotFound,      // the file does not exist
  NotRegular,    // not a regular file
  AccessDenied,  // the file or its folder may not be written
  Busy,          // another process holds the file exclusively
  ReadFailed,    // reading the original failed
  WriteFailed,   // creating, writing, syncing or renaming the new file failed
};

const char* ReplaceResultText(TReplaceResult r);

// Moves a file to a new name without ever replacing another file: renameat2(RENAME_NOREPLACE), else
// link + unlink, else (a file system without hard links) an exclusively created placeholder that the
// move then takes. Across file systems the file is copied to a hidden temporary file in the target
// folder (".NAME.bexo-move-XXXXXX", mode and times kept), fsynced, linked to its name without
// replacing, and only then is the original removed. Both folders are fsynced. A symbolic link moves as
// the link. The name is checked at the moment of the move: Taken when a file of that name exists.
enum class TMoveResult {
  Ok,
  Taken,     // a file of the new name exists; nothing moved
  NotFound,  // the file to move does not exist
  Failed,    // the system refused (see the error words); the file keeps its name
};
// A batch of moves may leave the folder syncs of a plain rename to its end: their folders are then
// added to `foldersToSync` (see SyncFolders) instead; a rename is atomic, so a crash meanwhile leaves
// each file under its old name or its new one.
TMoveResult RenameNoReplace(const std::string& from, const std::string& to, std::string* why = nullptr,
                            std::vector<std::string>* foldersToSync = nullptr);
// Fsyncs each folder once.
void SyncFolders(std::vector<std::string> folders);

// A piece of the new file: literal bytes, or a range of the original file.
struct TPiece {
  std::vector<uint8_t> bytes;
  int64_t srcOffset = -1;  // >= 0: copy srcLength bytes of the original from here
  int64_t srcLength = 0;

  static TPiece Bytes(std::vector<uint8_t> b) {
    TPiece p;
    p.bytes = std::move(b);
    return p;
  }
  static TPiece Range(int64_t offset, int64_t length) {
    TPiece p;
    p.srcOffset = offset;
    p.srcLength = length;
    return p;
  }
};

class TSafeReplace {
 public:
  // Opens the original (following links) for reading with an exclusive advisory lock and creates the
  // temporary file beside its target.
  static std::unique_ptr<TSafeReplace> Begin(const std::string& path, TReplaceResult& result);
  ~TSafeReplace();  // removes the temporary file unless Commit() succeeded

  TSafeReplace(const TSafeReplace&) = delete;
  TSafeReplace& operator=(const TSafeReplace&) = delete;

  // The original file, for reading while the new one is built.
  TStream& Original() { return *original_; }
  // The new file's bytes, appended in order.
  bool Write(std::span<const uint8_t> bytes);
  bool Write(const std::vector<uint8_t>& bytes) { return Write(std::span<const uint8_t>(bytes)); }
  // Appends a range of the original, in bounded blocks.
  bool CopyRange(int64_t offset, int64_t length);
  bool Append(const TPiece& piece);
  int64_t BytesWritten() const { return written_; }

  // Completes the replacement. After a failure the original is untouched.
  TReplaceResult Commit();
  // The path actually replaced (the link's target for a symbolic link).
  const std::string& TargetPath() const { return target_; }
  const std::string& TempPath() const { return tempPath_; }

 private:
  TSafeReplace() = default;
  void abort();
  // Gives the temporary file the original's mode and, where allowed, its owner.
  bool keepModeAndOwner();

  std::string target_;
  std::string tempPath_;
  std::unique_ptr<TFileStream> original_;
  std::unique_ptr<TFileStream> tempFile_;
  std::unique_ptr<TBufferedStream> out_;
  int tempFd_ = -1;
  int64_t written_ = 0;
  bool failed_ = false;
  bool committed_ = false;
};

// Builds the new file from pieces and replaces the original with it.
TReplaceResult ReplaceFile(const std::string& path, const std::vector<TPiece>& pieces);

// Overwrites bytes of the original where a tag keeps its exact place and length (padding reuse),
// then fsyncs. Every write lies inside the current file. Only a change that is one write within one
// page is made in place (such a write lands whole or not at all, even when the process is killed),
// and its old bytes go back should the write or the fsync fail; anything larger is given to
// ReplaceFile, so the file is always the old one or the new one.
struct TPatch {
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
};
TReplaceResult WriteInPlace(const std::string& path, const std::vector<TPatch>& patches);

// A batch of saves (many files edited at once). While one is alive on this thread, no save waits for
// the disk on its own:
// - a write in place leaves the file open and locked, with its old bytes kept;
// - a rewrite leaves its complete temporary file beside the original (still locked), not yet renamed.
// The batch makes all of them durable together, every kMaxPending files (or kMaxUndoBytes of old bytes
// kept, or kMaxRewriteBytes of new files) and at Sync(): one sync of each file system involved (each
// file is synced on its own where it is alone on its file system, where that sync reports a failure,
// to find which files failed, and where the system cannot report one); then each durable temporary
// file is renamed over its original, and each folder that got one is synced once. A write in place
// that could not be made durable gets its old bytes back; a rewrite whose temporary file could not be
// made durable, or could not be renamed, is dropped (the original stays); a rewrite whose folder could
// not be synced has its original put back. Each such file is listed by Failures(), so its save is
// reported failed at the end of the batch instead of at once. At every moment each file is its old
// bytes or its new bytes. Until the batch renames it, this thread opens a file under rewrite as its
// new content (the temporary file), so a save that writes several tags into one file sees its own
// earlier writes; a file with a pending write in place is synced on its own before it is opened for
// another save that needs it exclusively.
class TSyncBatch {
 public:
  static constexpr size_t kMaxPending = 256;
  // The old bytes kept for undoing are bounded too (a rebuilt tag may differ in a whole page).
  static constexpr size_t kMaxUndoBytes = 64 * 1024;
  // New files waiting to be renamed into place are bounded in size, so a batch's sync stays short.
  static constexpr int64_t kMaxRewriteBytes = int64_t(256) << 20;
  struct TFailure {
    std::string path;
    TReplaceResult result = TReplaceResult::WriteFailed;
  };

  // Each file pending in the batch stays open (a rewrite: its original and its temporary file), so
  // the batch is also made durable before it holds more than `maxOpenFiles` files open; a program
  // with a batch on each of several threads shares its limit of open files among them.
  static constexpr size_t kDefaultMaxOpenFiles = 2 * kMaxPending;
  explicit TSyncBatch(size_t maxOpenFiles = kDefaultMaxOpenFiles);
  // Syncs what is still pending; call Sync() first to learn of failures.
  ~TSyncBatch();
  TSyncBatch(const TSyncBatch&) = delete;
  TSyncBatch& operator=(const TSyncBatch&) = delete;

  // Makes every pending write durable; false when one of them, or any earlier one of this batch,
  // could not be (see Failures()).
  bool Sync();
  const std::vector<TFailure>& Failures() const { return failures_; }

  // The batch of this thread, or nullptr.
  static TSyncBatch* Current();

 private:
  friend TReplaceResult WriteInPlace(const std::string& path, const std::vector<TPatch>& patches);
  friend void SettlePendingWrite(uint64_t device, uint64_t inode);

// The temporary file that holds the new content of the file (device, inode) while its rewrite waits in
// this thread's batch; empty when there is none.
std::string PendingReplacementPath(uint64_t device, uint64_t inode);
  friend std::string PendingReplacementPath(uint64_t device, uint64_t inode);
  friend class TSafeReplace;
  struct TRewrite {
    std::string target;  // the file replaced (a link's target)
    std::string temp;    // its complete new content, beside it
    uint64_t device = 0, inode = 0;        // of the original
    uint64_t order = 0;                     // when it joined the batch
    std::unique_ptr<TFileStream> original;  // open and locked until the rename
    std::unique_ptr<TFileStream> tempFile;
    int64_t bytes = 0;
  };
  // Takes over a rewrite that is complete but not durable. `replacesPending`: it was built from the
  // pending new content of the same file, which it supersedes.
  bool addRewrite(TRewrite r, bool replacesPending);
  TRewrite* findRewrite(uint64_t device, uint64_t inode);
  // Drops a pending rewrite whose new content could not be completed: the original stays.
  void dropRewrite(TRewrite& r);
  // Renames the rewrites whose temporary files are durable, then syncs each of their folders once.
  void finishRewrites(const std::vector<std::pair<uint64_t, bool>>& devicesSynced);
  bool full() const;
  void addFailure(const std::string& path);
  struct TPending {
    uint64_t device = 0, inode = 0;
    uint64_t order = 0;  // when it joined the batch
    std::unique_ptr<TFileStream> file;
    std::vector<TPatch> undo;  // the old bytes of each write, in the order written
  };
  TPending* find(uint64_t device, uint64_t inode);
  // Syncs one pending file (its old bytes go back when that fails) and closes it.
  bool settle(TPending& p);

  std::vector<TPending> pending_;
  size_t undoBytes_ = 0;
  std::vector<TRewrite> rewrites_;
  int64_t rewriteBytes_ = 0;
  uint64_t nextOrder_ = 0;
  std::vector<TFailure> failures_;
  TSyncBatch* previous_ = nullptr;
  size_t maxOpenFiles_ = kDefaultMaxOpenFiles;
};

// Called before a file is opened exclusively: a pending write of that file in this thread's batch is
// made durable (or undone) and its lock released first.
void SettlePendingWrite(uint64_t device, uint64_t inode);

// The temporary file that holds the new content of the file (device, inode) while its rewrite waits in
// this thread's batch; empty when there is none.
std::string PendingReplacementPath(uint64_t device, uint64_t inode);

}  // namespace bexo
