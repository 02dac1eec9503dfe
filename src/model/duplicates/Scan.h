#pragma once
// The duplicate scan: walks the search roots, lists every regular file once, and groups the files that
// agree in name, size and every chosen key. Runs on any thread; progress and the cancel flag are
// atomics the window polls and sets.
//
// One file, one entry: roots are canonicalised, symbolic links are never followed, and files are told
// apart by device and inode, so a file reached by two paths (overlapping roots, bind mounts, hard
// links) is listed once, under its smallest path. Only files in a bucket of two or more of equal name
// and size (and dates) are read, each once: MD5 digests on worker threads, or "Byte-to-Byte" side by
// side in blocks, splitting where the bytes differ. A file that cannot be read to its end, or changes
// while read, matches nothing and is reported.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/duplicates/SearchOptions.h"

namespace bexo::model::dups {

struct TScannedFile {
  std::string path;  // full path, canonical folders
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;  // last write, nanoseconds since 1970 UTC

  std::string_view Name() const;  // the part after the last "/"
};

struct TScanGroup {
  int id = 0;     // from 0, in order
  int color = 1;  // 1 + id mod 2
  std::string name;
  int64_t size = 0;
  std::string md5;  // with the MD5 key only
  std::vector<TScannedFile> files;  // by path (bytes)
};

// Unified result codes of what the scan could not read.
constexpr int kResultNotOpened = 5;
constexpr int kResultNotRead = 6;

struct TScanProblem {
  std::string path;
  int result = kResultNotRead;
  std::string error;
};

enum class TScanPhase { Searching = 0, Comparing = 1, Grouping = 2, Done = 3 };

struct TScanProgress {
  std::atomic<bool> cancel{false};
  std::atomic<int> phase{int(TScanPhase::Searching)};
  std::atomic<int64_t> filesScanned{0};  // files found so far
  std::atomic<int64_t> processed{0};     // files found when the current folder was entered
  std::atomic<int64_t> compared{0};      // candidates whose comparison is settled
  std::atomic<int64_t> candidates{0};    // files in buckets of two or more
  std::atomic<int64_t> bytesToRead{0};
  std::atomic<int64_t> bytesRead{0};
  std::atomic<int64_t> filesOpened{0};   // opens for reading contents

  void SetFolder(const std::string& folder);
  std::string Folder() const;

 private:
  mutable std::mutex mutex_;
  std::string folder_;
};

struct TScanRequest {
  std::vector<std::string> roots;
  TScanFilter filter;
  TDuplicateKeys keys;
  int threads = 0;  // content readers; 0: one per core
  // Folders never walked (the trash and the vault); trash folders at the top of a file system
  // (".Trash", ".Trash-UID") are never walked either.
  std::vector<std::string> neverWalk;
};

struct TScanResult {
  std::vector<std::string> roots;  // canonical, repeats dropped
  int64_t scanned = 0;             // distinct files after the filters
  std::vector<TScanGroup> groups;
  std::vector<TScanProblem> skipped;  // by path
  bool cancelled = false;
};

// The folders a scan never walks: the home trash and the vault.
std::vector<std::string> DefaultNeverWalk();

TScanResult ScanForDuplicates(const TScanRequest& request, TScanProgress* progress = nullptr);

// The date keys: the last-write time to the millisecond, and the upper 32 bits of the last-write time
// counted in 100 ns since 1601-01-01 UTC.
int64_t MtimeMillis(int64_t unixNs);
uint32_t MtimeHigh(int64_t unixNs);

// Opens a scanned file for reading its contents: no link followed, never blocking on a FIFO, and
// checked to be the regular file scanned (device, inode, size, last write). -1 with the reason and
// the result code when it is not.
int OpenScannedFile(const TScannedFile& file, std::string& why, int& result);

}  // namespace bexo::model::dups
