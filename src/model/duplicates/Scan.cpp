/*
 * Finds duplicate files in phases that the progress object reports. TWalker walks each canonical
 * root depth first, skipping links, special files, trash folders, exclusions and never-walk
 * folders, and records each regular file once per device and inode. ScanForDuplicates then buckets
 * files by name, size and the chosen date keys, and confirms buckets of two or more by content:
 * not at all, by an MD5 per file (DigestFile on several threads), or by reading side by side
 * (TByteComparer, one set per task). Every read goes through OpenScannedFile and ends with
 * EndsAsScanned, so a file changed since the walk becomes a skipped problem rather than a match.
 */
#include "model/duplicates/Scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include "core/Checksum.h"
#include "core/IoFault.h"
#include "model/duplicates/FileOps.h"
#include "model/duplicates/Store.h"
#include "model/duplicates/Trash.h"

namespace bexo::model::dups {

// The view points into path, so it must not outlive this file's record.
std::string_view TScannedFile::Name() const {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

void TScanProgress::SetFolder(const std::string& folder) {
  // The folder text is read by another thread, so it is guarded by the mutex, while the counters
  // are atomics.
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

std::string TScanProgress::Folder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_;
}

std::vector<std::string> DefaultNeverWalk() { return {HomeTrashFolder(), VaultFolder()}; }

// Floor division: -1 ns gives -1 ms, not 0, so times before 1970 keep their order.
int64_t MtimeMillis(int64_t ns) {
  int64_t ms = ns / 1000000;
  if (ns % 1000000 < 0) --ms;
  return ms;
}

// The time becomes 100-ns ticks, floored the same way, plus a fixed offset; only the upper 32 bits
// are kept, so the key changes once every 2^32 ticks, about 429 seconds.
uint32_t MtimeHigh(int64_t ns) {
  int64_t ticks = ns / 100;
  if (ns % 100 < 0) --ticks;
  const int64_t fileTime = ticks + 116444736000000000LL;
  return uint32_t(uint64_t(fileTime) >> 32);
}

namespace {

int64_t MtimeNs(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

// A null progress is never cancelled; relaxed order suffices for a lone flag.
bool Cancelled(const TScanProgress* p) { return p && p->cancel.load(std::memory_order_relaxed); }

// Whether `path` is `folder` or lies inside it (both canonical).
bool Inside(const std::string& path, const std::string& folder) {
  // "/a/b/c" lies inside "/a/b" but "/a/bc" does not, since the next character must be a slash;
  // "/" holds every path and an empty folder holds none.
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string Canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  // On failure realpath leaves errno set, which ScanForDuplicates reports for a root.
  if (!resolved) return {};
  std::string s(resolved);
  ::free(resolved);
  return s;
}

// Canonical where the folder exists; otherwise the path as given, made absolute.
std::string CanonicalOrSelf(const std::string& path) {
  std::string c = Canonical(path);
  return c.empty() ? path : c;
}

bool IsTopTrashName(std::string_view name) {
  // ".Trash-" alone does not match: at least one character must follow the dash.
  return name == ".Trash" || (name.size() > 7 && name.substr(0, 7) == ".Trash-");
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string s = folder;
  // Adds a slash only when missing, so the root "/" joins to "/name".
  if (s.empty() || s.back() != '/') s += '/';
  s.append(name);
  return s;
}

struct TDirKey {
  uint64_t device, inode;
  bool operator==(const TDirKey& o) const { return device == o.device && inode == o.inode; }
};
struct TDirKeyHash {
  size_t operator()(const TDirKey& k) const { return std::hash<uint64_t>()(k.inode * 1000003u ^ k.device); }
};

class TWalker {
 public:
  TWalker(const TScanRequest& request, TScanProgress* progress, TScanResult& result)
      : filter_(request.filter), progress_(progress), result_(result) {
    // Never-walk folders are made canonical once, to compare with the canonical paths walked.
    for (const auto& f : request.neverWalk) neverWalk_.push_back(CanonicalOrSelf(f));
  }

  void WalkRoot(const std::string& root) {
    // Exclusions apply below roots that lie outside them: a root the user named inside one is walked.
    std::vector<std::string> exclusions;
    for (const auto& e : filter_.exclusions) {
      std::string c = CanonicalOrSelf(e);
      // An exclusion that contains this root is dropped for this root only.
      if (!Inside(root, c)) exclusions.push_back(c);
    }
    for (const auto& n : neverWalk_)
      if (Inside(root, n)) return;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
      Problem(root, kResultNotOpened, std::strerror(errno));
      return;
    }
    // 0 reads only the root; a set depth allows that many levels below it; otherwise INT_MAX,
    // which is never decremented.
    const int levels = !filter_.recurse ? 0 : filter_.depth > 0 ? filter_.depth : INT_MAX;
    std::vector<TPending> stack{{root, uint64_t(st.st_dev), uint64_t(st.st_ino), levels}};
    while (!stack.empty() && !Cancelled(progress_)) {
      TPending dir = std::move(stack.back());
      stack.pop_back();
      // A folder reached again, through a bind mount or another root, is read again only when it
      // may now go deeper than before; its files are merged by AddFile.
      auto seen = visited_.find({dir.device, dir.inode});
      if (seen != visited_.end() && seen->second >= dir.levels) continue;
      visited_[{dir.device, dir.inode}] = dir.levels;
      ReadFolder(dir, exclusions, stack);
    }
  }

  std::vector<TScannedFile> TakeFiles() { return std::move(files_); }

 private:
  struct TPending {
    std::string path;
    uint64_t device, inode;
    int levels;  // folder levels that may still be entered below this one
  };

  void Problem(const std::string& path, int result, std::string why) {
    result_.skipped.push_back({path, result, std::move(why)});
  }

  void ReadFolder(const TPending& dir, const std::vector<std::string>& exclusions, std::vector<TPending>& stack) {
    if (progress_) {
      progress_->SetFolder(dir.path);
      progress_->processed.store(int64_t(files_.size()), std::memory_order_relaxed);
    }
    // O_NOFOLLOW makes a folder replaced by a link fail to open, and O_NONBLOCK keeps the open
    // from waiting.
    int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      Problem(dir.path, kResultNotOpened, std::string("the folder cannot be opened: ") + std::strerror(errno));
      return;
    }
    struct stat self {};
    // The folder must still be the one listed in its parent (nothing swapped in between).
    if (::fstat(fd, &self) != 0 || uint64_t(self.st_dev) != dir.device || uint64_t(self.st_ino) != dir.inode) {
      ::close(fd);
      Problem(dir.path, kResultNotOpened, "the folder changed while it was searched");
      return;
    }
    // On success the DIR owns fd, and closedir closes it.
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      Problem(dir.path, kResultNotOpened, std::string("the folder cannot be read: ") + std::strerror(errno));
      return;
    }
    std::vector<TPending> subfolders;
    int readError = 0;
    for (;;) {
      // errno is zeroed so that a null readdir can tell the end of the folder from a read error.
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e) {
        readError = errno;
        break;
      }
      if (Cancelled(progress_)) break;
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      if (filter_.ignoreHidden && name[0] == '.') continue;
      if (e->d_type == DT_LNK) continue;
      // DT_UNKNOWN entries go on to fstatat, which finds their real type.
      if (e->d_type != DT_DIR && e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;  // devices, FIFOs, sockets
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // ENOENT means the entry was removed after it was listed, which is not reported.
        if (errno != ENOENT) Problem(Join(dir.path, name), kResultNotOpened, std::strerror(errno));
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        // A sub-folder is left out once the levels are used up or when it carries a trash-folder
        // name.
        if (dir.levels <= 0 || IsTopTrashName(name)) continue;
        std::string sub = Join(dir.path, name);
        bool skip = false;
        for (const auto& x : exclusions) skip = skip || Inside(sub, x);
        for (const auto& x : neverWalk_) skip = skip || Inside(sub, x);
        if (!skip)
          subfolders.push_back({std::move(sub), uint64_t(st.st_dev), uint64_t(st.st_ino),
                                dir.levels == INT_MAX ? INT_MAX : dir.levels - 1});
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      // A file without the owner's write bit counts as read-only.
      if (filter_.ignoreReadOnly && (st.st_mode & S_IWUSR) == 0) continue;
      if (!filter_.Passes(name, int64_t(st.st_size), MtimeNs(st))) continue;
      AddFile(Join(dir.path, name), st);
    }
    if (readError != 0)
      Problem(dir.path, kResultNotRead, std::string("the folder cannot be read to its end: ") + std::strerror(readError));
    ::closedir(d);
    // Walked depth first, each folder's sub-folders in name order.
    std::sort(subfolders.begin(), subfolders.end(), [](const TPending& a, const TPending& b) { return a.path > b.path; });
    // The descending sort makes the stack pop the smallest name first.
    for (auto& s : subfolders) stack.push_back(std::move(s));
  }

  void AddFile(std::string path, const struct stat& st) {
    // Hard links share device and inode, so a file is counted in filesScanned only once.
    const TDirKey key{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    auto it = byInode_.find(key);
    if (it != byInode_.end()) {
      // The same file by another path: listed once, under its smallest path.
      if (path < files_[it->second].path) files_[it->second].path = std::move(path);
      return;
    }
    byInode_.emplace(key, files_.size());
    files_.push_back({std::move(path), key.device, key.inode, int64_t(st.st_size), MtimeNs(st)});
    if (progress_) progress_->filesScanned.fetch_add(1, std::memory_order_relaxed);
  }

  const TScanFilter& filter_;
  TScanProgress* progress_;
  TScanResult& result_;
  std::vector<std::string> neverWalk_;
  std::unordered_map<TDirKey, int, TDirKeyHash> visited_;
  std::unordered_map<TDirKey, size_t, TDirKeyHash> byInode_;
  std::vector<TScannedFile> files_;
};

// ---- Reading contents ----

// Small enough that a cancel is seen within a few milliseconds of reading.
constexpr size_t kReadBlock = 256 << 10;

// Checks after the last byte: the file ends where it did at the scan and was not written meanwhile.
bool EndsAsScanned(int fd, const TScannedFile& f, std::string& why) {
  // The one-byte read at offset size must return 0, meaning end of file; a byte there means the
  // file grew. Size and modification time must also still match. EINTR is retried.
  uint8_t extra;
  ssize_t r;
  do {
    r = ::pread(fd, &extra, 1, f.size);
  } while (r < 0 && errno == EINTR);
  struct stat st {};
  if (r != 0 || ::fstat(fd, &st) != 0 || int64_t(st.st_size) != f.size || MtimeNs(st) != f.mtimeNs) {
    why = "the file changed while it was read";
    return false;
  }
  return true;
}

// One job per candidate file, in the order of the sets flattened.
struct TDigestJob {
  const TScannedFile* file;
  std::string md5;  // empty: failed
  TScanProblem problem;
};

// On cancel the job is left with an empty digest and no problem; the caller returns before looking
// at it.
void DigestFile(TDigestJob& job, TScanProgress* progress, std::vector<uint8_t>& buf) {
  const TScannedFile& f = *job.file;
  int result = 0;
  std::string why;
  int fd = OpenScannedFile(f, why, result);
  // Counts every open attempt, failed ones included.
  if (progress) progress->filesOpened.fetch_add(1, std::memory_order_relaxed);
  if (fd < 0) {
    job.problem = {f.path, result, why};
    return;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  checksum::Md5 md5;
  int64_t offset = 0;
  bool ok = true;
  while (offset < f.size) {
    if (Cancelled(progress)) {
      ::close(fd);
      return;
    }
    // Reads whole blocks until the last: a 600 KiB file with a 256 KiB buffer reads 256, 256 and
    // 88 KiB.
    const size_t want = size_t(std::min<int64_t>(int64_t(buf.size()), f.size - offset));
    size_t got = 0;
    if (!ReadAt(fd, buf.data(), want, offset, got)) {
      job.problem = {f.path, kResultNotRead, std::string("the file cannot be read: ") + std::strerror(errno)};
      ok = false;
      break;
    }
    // A short read before the recorded size means the file was cut while it was read.
    if (got < want) {
      job.problem = {f.path, kResultNotRead, "the file ended before its size (it changed while it was read)"};
      ok = false;
      break;
    }
    md5.Update(std::span<const uint8_t>(buf.data(), got));
    offset += int64_t(got);
    if (progress) progress->bytesRead.fetch_add(int64_t(got), std::memory_order_relaxed);
  }
  if (ok && !EndsAsScanned(fd, f, why)) {
    job.problem = {f.path, kResultNotRead, why};
    ok = false;
  }
  ::close(fd);
  if (ok) job.md5 = md5.FinalHex();
}

// Runs `work(i)` for i in [0, count) on `threads` threads, each with the caller's I/O fault hook, until
// the scan is cancelled.
void RunParallel(size_t count, int threads, const TScanProgress* progress, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  // Uses the requested thread count, or the hardware's with at least 1, but never more threads
  // than items: 3 items and 8 threads give 3.
  int n = threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
  n = int(std::min<size_t>(size_t(n), count));
  std::atomic<size_t> next{0};
  // Each worker installs the caller's fault hook and clears it on leaving.
  auto hook = iofault::CurrentHook();
  auto loop = [&] {
    if (hook) iofault::SetHook(hook);
    // fetch_add hands each index to exactly one thread; the caller's thread runs the loop too.
    for (size_t i; !Cancelled(progress) && (i = next.fetch_add(1)) < count;) work(i);
    if (hook) iofault::ClearHook();
  };
  if (n == 1) {
    loop();
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 1; t < n; ++t) pool.emplace_back(loop);
  loop();
  for (auto& t : pool) t.join();
}

// "Byte-to-Byte": the members of a set are read side by side in blocks; where their bytes differ the
// set splits, and a member left alone is read no further.
class TByteComparer {
 public:
  TByteComparer(TScanProgress* progress, std::vector<TScanProblem>& problems, std::mutex& problemsMutex)
      : progress_(progress), problems_(problems), problemsMutex_(problemsMutex) {}

  // Splits `set` (files of equal size) into the sets of byte-identical files with two or more members.
  std::vector<std::vector<const TScannedFile*>> Split(const std::vector<const TScannedFile*>& set) {
    std::vector<std::vector<const TScannedFile*>> out;
    if (set.empty()) return out;
    const int64_t size = set[0]->size;
    // Large sets are read with a smaller block, and reopened for each block, to bound memory and
    // open files.
    const bool keepOpen = set.size() <= kMaxOpen;
    // 16 MiB spread over the set, clamped to 64 KiB up to 256 KiB: 2 files read 256 KiB blocks,
    // 1000 files 64 KiB blocks.
    size_t block = size_t(std::clamp<int64_t>(int64_t(16 << 20) / int64_t(set.size()), 64 << 10, kReadBlock));
    std::vector<TMember> members(set.size());
    for (size_t i = 0; i < set.size(); ++i) members[i].file = set[i];
    // The work stack starts with one item: all members at offset 0.
    std::vector<TWork> work{{{}, 0}};
    for (auto& m : members) {
      // With files kept open, each member is opened now, and one that fails is left out, already
      // reported and settled; with more than 256 members none are opened here.
      if (keepOpen && !Open(m)) continue;
      work[0].members.push_back(&m);
    }
    while (!work.empty()) {
      if (Cancelled(progress_)) break;
      TWork w = std::move(work.back());
      work.pop_back();
      // A member left alone cannot match anything and is read no further.
      if (w.members.size() < 2) {
        Settle(w.members);
        continue;
      }
      // Every byte matched: each member still has to pass the end-of-file check.
      if (w.offset >= size) {
        std::vector<const TScannedFile*> same;
        for (TMember* m : w.members) {
          std::string why;
          if (!EnsureOpen(m) || !EndsAsScanned(m->fd, *m->file, why)) {
            // A member with no descriptor failed to open and was reported by Open already.
            if (m->fd >= 0) Report(*m, kResultNotRead, why);
            continue;
          }
          same.push_back(m->file);
        }
        Settle(w.members);
        if (same.size() >= 2) out.push_back(std::move(same));
        continue;
      }
      const size_t len = size_t(std::min<int64_t>(int64_t(block), size - w.offset));
      std::vector<TMember*> read;
      for (TMember* m : w.members) {
        if (!EnsureOpen(m)) continue;
        m->data.resize(len);
        size_t got = 0;
        if (!ReadAt(m->fd, m->data.data(), len, w.offset, got)) {
          Report(*m, kResultNotRead, std::string("the file cannot be read: ") + std::strerror(errno));
          continue;
        }
        if (got < len) {
          Report(*m, kResultNotRead, "the file ended before its size (it changed while it was read)");
          continue;
        }
        if (progress_) progress_->bytesRead.fetch_add(int64_t(len), std::memory_order_relaxed);
        if (!keepOpen) CloseMember(*m);
        read.push_back(m);
      }
      // Partition by the block's bytes.
      std::sort(read.begin(), read.end(),
                [len](const TMember* a, const TMember* b) { return std::memcmp(a->data.data(), b->data.data(), len) < 0; });
      // Equal blocks sit next to each other after the sort, and each run becomes a work item at
      // the next offset: A, B, C with A equal to C give {A, C} and {B}.
      for (size_t i = 0; i < read.size();) {
        size_t j = i + 1;
        while (j < read.size() && std::memcmp(read[i]->data.data(), read[j]->data.data(), len) == 0) ++j;
        work.push_back({std::vector<TMember*>(read.begin() + i, read.begin() + j), w.offset + int64_t(len)});
        i = j;
      }
    }
    // Closes whatever a cancel left open.
    for (auto& m : members) CloseMember(m);
    return out;
  }

 private:
  static constexpr size_t kMaxOpen = 256;
  struct TMember {
    const TScannedFile* file = nullptr;
    int fd = -1;
    // settled makes compared count each member once, however it ends.
    bool failed = false;
    bool settled = false;
    std::vector<uint8_t> data;
  };
  struct TWork {
    std::vector<TMember*> members;
    int64_t offset;
  };

  bool Open(TMember& m) {
    std::string why;
    int result = 0;
    m.fd = OpenScannedFile(*m.file, why, result);
    if (progress_) progress_->filesOpened.fetch_add(1, std::memory_order_relaxed);
    if (m.fd < 0) {
      m.failed = true;
      std::lock_guard<std::mutex> lock(problemsMutex_);
      problems_.push_back({m.file->path, result, why});
      Settle(m);
      return false;
    }
    ::posix_fadvise(m.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
  }
  // A member that failed is never reopened.
  bool EnsureOpen(TMember* m) { return !m->failed && (m->fd >= 0 || Open(*m)); }
  void CloseMember(TMember& m) {
    if (m.fd >= 0) ::close(m.fd);
    m.fd = -1;
    std::vector<uint8_t>().swap(m.data);
  }
  // The failure closes the file, records the problem under the shared mutex and settles the
  // member.
  void Report(TMember& m, int result, const std::string& why) {
    m.failed = true;
    CloseMember(m);
    {
      std::lock_guard<std::mutex> lock(problemsMutex_);
      problems_.push_back({m.file->path, result, why});
    }
    Settle(m);
  }
  void Settle(TMember& m) {
    if (m.settled) return;
    m.settled = true;
    if (progress_) progress_->compared.fetch_add(1, std::memory_order_relaxed);
  }
  void Settle(const std::vector<TMember*>& ms) {
    for (TMember* m : ms) {
      CloseMember(*m);
      Settle(*m);
    }
  }

  TScanProgress* progress_;
  std::vector<TScanProblem>& problems_;
  std::mutex& problemsMutex_;
};

}  // namespace

int OpenScannedFile(const TScannedFile& f, std::string& why, int& result) {
  bool changed = false;
  // The recorded modification time is passed too, so a file rewritten in place is also refused.
  int fd = OpenExpected(f.path, f.device, f.inode, f.size, &f.mtimeNs, why, changed);
  if (fd < 0) {
    why = "the file " + why;
    // A file found but no longer the one scanned counts as not read; one that could not be opened
    // as not opened.
    result = changed ? kResultNotRead : kResultNotOpened;
  }
  return fd;
}

TScanResult ScanForDuplicates(const TScanRequest& request, TScanProgress* progress) {
  TScanResult result;
  if (progress) progress->phase.store(int(TScanPhase::Searching));
  // Roots: canonical, each once, in the order given.
  for (const auto& r : request.roots) {
    // A root that cannot be resolved is reported with realpath's errno and left out.
    std::string c = Canonical(r);
    if (c.empty()) {
      result.skipped.push_back({r, kResultNotOpened, std::string("the folder cannot be opened: ") + std::strerror(errno)});
      continue;
    }
    // Roots naming the same canonical folder are walked once.
    if (std::find(result.roots.begin(), result.roots.end(), c) == result.roots.end()) result.roots.push_back(c);
  }
  TWalker walker(request, progress, result);
  for (const auto& root : result.roots) {
    if (Cancelled(progress)) break;
    walker.WalkRoot(root);
  }
  std::vector<TScannedFile> files = walker.TakeFiles();
  result.scanned = int64_t(files.size());
  // A cancel during the walk returns the file count and no groups.
  if (Cancelled(progress)) {
    result.cancelled = true;
    return result;
  }

  // Buckets of equal name and size, split by the date keys.
  if (progress) progress->phase.store(int(TScanPhase::Comparing));
  const TDuplicateKeys& keys = request.keys;
  std::vector<const TScannedFile*> order;
  order.reserve(files.size());
  for (const auto& f : files) order.push_back(&f);
  // A date key that is switched off adds 0 for every file, so it never splits a bucket.
  auto dateKey = [&keys](const TScannedFile* f) {
    return std::pair<int64_t, int64_t>(keys.mtime ? MtimeMillis(f->mtimeNs) : 0, keys.mtimeHi ? MtimeHigh(f->mtimeNs) : 0);
  };
  // The sort puts files with equal name, size and date keys next to each other; the path comes
  // last so the order does not depend on the walk.
  std::sort(order.begin(), order.end(), [&](const TScannedFile* a, const TScannedFile* b) {
    if (int c = a->Name().compare(b->Name())) return c < 0;
    if (a->size != b->size) return a->size < b->size;
    auto da = dateKey(a), db = dateKey(b);
    if (da != db) return da < db;
    return a->path < b->path;
  });
  std::vector<std::vector<const TScannedFile*>> sets;
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && order[j]->Name() == order[i]->Name() && order[j]->size == order[i]->size &&
           dateKey(order[j]) == dateKey(order[i]))
      ++j;
    if (j - i >= 2) sets.emplace_back(order.begin() + i, order.begin() + j);
    i = j;
  }

  // bytes is what content checking must read: a set of 3 files of 10 bytes adds 30.
  int64_t candidates = 0, bytes = 0;
  for (const auto& s : sets) {
    candidates += int64_t(s.size());
    bytes += int64_t(s.size()) * s[0]->size;
  }
  if (progress) {
    progress->candidates.store(candidates);
    progress->bytesToRead.store(keys.content == TContentKey::None ? 0 : bytes);
  }

  struct TFinal {
    std::vector<const TScannedFile*> files;
    std::string md5;
  };
  std::vector<TFinal> finals;
  std::mutex problemsMutex;
  if (keys.content == TContentKey::None) {
    // Without a content key the buckets are the groups, and every candidate counts as compared at
    // once.
    for (auto& s : sets) finals.push_back({std::move(s), {}});
    if (progress) progress->compared.store(candidates);
  } else if (keys.content == TContentKey::Md5) {
    std::vector<TDigestJob> jobs;
    jobs.reserve(size_t(candidates));
    for (const auto& s : sets)
      for (const TScannedFile* f : s) jobs.push_back({f, {}, {}});
    RunParallel(jobs.size(), request.threads, progress, [&](size_t i) {
      // Each thread keeps its own buffer across jobs.
      thread_local std::vector<uint8_t> buf;
      if (buf.size() != kReadBlock) buf.resize(kReadBlock);
      DigestFile(jobs[i], progress, buf);
      if (progress) progress->compared.fetch_add(1, std::memory_order_relaxed);
    });
    if (Cancelled(progress)) {
      result.cancelled = true;
      return result;
    }
    // k walks the jobs in the same order they were built, one per member of each set.
    size_t k = 0;
    for (const auto& s : sets) {
      std::map<std::string, std::vector<const TScannedFile*>> byDigest;
      for (size_t i = 0; i < s.size(); ++i, ++k) {
        if (jobs[k].md5.empty())
          result.skipped.push_back(std::move(jobs[k].problem));
        else
          byDigest[jobs[k].md5].push_back(s[i]);
      }
      // Files of equal digest within a set form a group; the map orders these groups by digest.
      for (auto& [md5, members] : byDigest)
        if (members.size() >= 2) finals.push_back({std::move(members), md5});
    }
  } else {
    // Each task writes only its own slot of split, and problems go into result.skipped under the
    // mutex.
    std::vector<std::vector<std::vector<const TScannedFile*>>> split(sets.size());
    RunParallel(sets.size(), request.threads, progress, [&](size_t i) {
      TByteComparer comparer(progress, result.skipped, problemsMutex);
      split[i] = comparer.Split(sets[i]);
    });
    if (Cancelled(progress)) {
      result.cancelled = true;
      return result;
    }
    for (auto& parts : split)
      for (auto& p : parts) finals.push_back({std::move(p), {}});
  }

  if (progress) progress->phase.store(int(TScanPhase::Grouping));
  // Files are ordered by path inside a group, and groups by their first file's name, size and
  // path.
  for (auto& f : finals)
    std::sort(f.files.begin(), f.files.end(), [](const TScannedFile* a, const TScannedFile* b) { return a->path < b->path; });
  std::sort(finals.begin(), finals.end(), [](const TFinal& a, const TFinal& b) {
    const TScannedFile *x = a.files[0], *y = b.files[0];
    if (int c = x->Name().compare(y->Name())) return c < 0;
    if (x->size != y->size) return x->size < y->size;
    return x->path < y->path;
  });
  for (auto& f : finals) {
    TScanGroup g;
    g.id = int(result.groups.size());
    // Group ids run from 0, and colours alternate: id 0 gets 1, id 1 gets 2.
    g.color = 1 + g.id % 2;
    g.name = std::string(f.files[0]->Name());
    g.size = f.files[0]->size;
    g.md5 = std::move(f.md5);
    for (const TScannedFile* file : f.files) g.files.push_back(*file);
    result.groups.push_back(std::move(g));
  }
  // Skipped files are reported in path order, whichever thread found them.
  std::sort(result.skipped.begin(), result.skipped.end(),
            [](const TScanProblem& a, const TScanProblem& b) { return a.path < b.path; });
  if (progress) progress->phase.store(int(TScanPhase::Done));
  return result;
}

}  // namespace bexo::model::dups
