#include "core/SafeReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "core/IoFault.h"

namespace bexo {

const char* ReplaceResultText(TReplaceResult r) {
  switch (r) {
    case TReplaceResult::Ok: return "success";
    case TReplaceResult::NotFound: return "file does not exist";
    case TReplaceResult::NotRegular: return "not a regular file";
    case TReplaceResult::AccessDenied: return "permission denied";
    case TReplaceResult::Busy: return "file is in use by another process";
    case TReplaceResult::ReadFailed: return "error while reading the file";
    case TReplaceResult::WriteFailed: return "error while writing the file";
  }
  return "unknown error";
}

namespace {

TReplaceResult FromOpen(TOpenResult r) {
  switch (r) {
    case TOpenResult::Ok: return TReplaceResult::Ok;
    case TOpenResult::NotFound: return TReplaceResult::NotFound;
    case TOpenResult::NotRegular: return TReplaceResult::NotRegular;
    case TOpenResult::AccessDenied: return TReplaceResult::AccessDenied;
    case TOpenResult::Busy: return TReplaceResult::Busy;
    case TOpenResult::Failed: return TReplaceResult::ReadFailed;
  }
  return TReplaceResult::ReadFailed;
}

// Follows symbolic links to the file that is really written.
std::string ResolveTarget(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

bool FsyncFolder(const std::string& folder) {
  if (iofault::ShouldFail(iofault::Op::Fsync)) return false;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A hidden hard link to `target` beside it, named as the temporary files are
// (".NAME.bexo-save-XXXXXX"); empty when none could be made.
std::string LinkPrevious(const std::string& target) {
  std::filesystem::path t(target);
  std::string folder = t.parent_path().string();
  if (folder.empty()) folder = ".";
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::minstd_rand gen(uint32_t(::getpid()) ^ uint32_t(std::hash<std::string>{}(target)) ^
                       uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = folder + "/." + t.filename().string() + ".bexo-save-";
    for (int i = 0; i < 6; ++i) name += kChars[gen() % (sizeof(kChars) - 1)];
    if (::link(target.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::unique_ptr<TSafeReplace> TSafeReplace::Begin(const std::string& path, TReplaceResult& result) {
  std::unique_ptr<TSafeReplace> s(new TSafeReplace());
  s->target_ = ResolveTarget(path);
  TOpenResult open;
  // Opened for writing only to learn whether the user may write it and to hold the exclusive lock.
  s->original_ = TFileStream::Open(s->target_, TOpenMode::ReadWrite, open, /*exclusive=*/true);
  if (!s->original_) {
    result = FromOpen(open);
    return nullptr;
  }
  std::filesystem::path target(s->target_);
  std::string folder = target.parent_path().string();
  if (folder.empty()) folder = ".";
  std::string pattern = folder + "/." + target.filename().string() + ".bexo-save-XXXXXX";
  if (iofault::ShouldFail(iofault::Op::Open)) {
    result = TReplaceResult::WriteFailed;
    return nullptr;
  }
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    result = (errno == EACCES || errno == EPERM || errno == EROFS) ? TReplaceResult::AccessDenied
                                                                    : TReplaceResult::WriteFailed;
    return nullptr;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::close(fd);
  s->tempPath_ = name.data();
  TOpenResult tr;
  s->tempFile_ = TFileStream::Open(s->tempPath_, TOpenMode::ReadWrite, tr);
  if (!s->tempFile_) {
    ::unlink(s->tempPath_.c_str());
    s->tempPath_.clear();
    result = TReplaceResult::WriteFailed;
    return nullptr;
  }
  s->out_ = std::make_unique<TBufferedStream>(*s->tempFile_, 64 * 1024);
  result = TReplaceResult::Ok;
  return s;
}

TSafeReplace::~TSafeReplace() {
  if (!committed_) abort();
}

void TSafeReplace::abort() {
  out_.reset();
  tempFile_.reset();
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool TSafeReplace::Write(std::span<const uint8_t> bytes) {
  if (failed_ || !out_) return false;
  if (bytes.empty()) return true;
  if (!out_->WriteAll(bytes.data(), bytes.size())) {
    failed_ = true;
    return false;
  }
  written_ += int64_t(bytes.size());
  return true;
}

bool TSafeReplace::CopyRange(int64_t offset, int64_t length) {
  if (failed_ || !out_) return false;
  if (length == 0) return true;
  int64_t size = original_->Size();
  if (offset < 0 || length < 0 || size < 0 || offset > size || length > size - offset) {
    failed_ = true;
    return false;
  }
  std::vector<uint8_t> buf(size_t(std::min<int64_t>(length, 1 << 20)));
  while (length > 0) {
    size_t n = size_t(std::min<int64_t>(length, int64_t(buf.size())));
    if (!original_->Seek(offset) || original_->Read(buf.data(), n) != n) {
      failed_ = true;
      return false;
    }
    if (!Write(std::span<const uint8_t>(buf.data(), n))) return false;
    offset += int64_t(n);
    length -= int64_t(n);
  }
  return true;
}

bool TSafeReplace::Append(const TPiece& piece) {
  if (piece.srcOffset >= 0) return CopyRange(piece.srcOffset, piece.srcLength);
  return Write(piece.bytes);
}

bool TSafeReplace::keepModeAndOwner() {
  struct stat st {};
  if (::fstat(original_->fd(), &st) != 0) return false;
  if (iofault::ShouldFail(iofault::Op::Chmod) || ::fchmod(tempFile_->fd(), st.st_mode & 07777) != 0) return false;
  if (::fchown(tempFile_->fd(), st.st_uid, st.st_gid) != 0) {
    // Not allowed for ordinary users when the owner differs; the file keeps its mode regardless.
  }
  return true;
}

TReplaceResult TSafeReplace::Commit() {
  if (committed_) return TReplaceResult::Ok;
  if (failed_ || !out_) {
    abort();
    return TReplaceResult::WriteFailed;
  }
  if (TSyncBatch* batch = TSyncBatch::Current()) {
    // The batch makes the new file durable with its neighbours', then renames it.
    if (!out_->WriteOut() || !keepModeAndOwner()) {
      abort();
      return TReplaceResult::WriteFailed;
    }
    out_.reset();
    TSyncBatch::TRewrite r;
    r.target = target_;
    r.temp = tempPath_;
    r.bytes = written_;
    bool replacesPending = original_->IsPendingReplacement();
    r.original = std::move(original_);
    r.tempFile = std::move(tempFile_);
    if (!batch->addRewrite(std::move(r), replacesPending)) {
      ::unlink(tempPath_.c_str());
      tempPath_.clear();
      committed_ = true;
      return TReplaceResult::WriteFailed;
    }
    tempPath_.clear();
    committed_ = true;
    if (batch->full()) batch->Sync();
    return TReplaceResult::Ok;
  }
  // Writes pending bytes and fsyncs the temporary file, then gives it the original's mode and owner.
  bool ok = out_->Flush() && keepModeAndOwner();
  if (ok && iofault::ShouldFail(iofault::Op::Rename)) ok = false;
  // A second name for the original, so that it can be put back should the folder sync fail after the
  // rename. Where the file system has no hard links the save goes on without it.
  std::string previous = ok ? LinkPrevious(target_) : std::string();
  if (ok && ::rename(tempPath_.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok) {
    if (!previous.empty()) ::unlink(previous.c_str());
    abort();
    return TReplaceResult::WriteFailed;
  }
  committed_ = true;
  tempPath_.clear();
  out_.reset();
  tempFile_.reset();
  std::string folder = std::filesystem::path(target_).parent_path().string();
  if (!FsyncFolder(folder.empty() ? "." : folder)) {
    // The rename may not last; the save is reported as failed, so the original goes back rather
    // than leave new bytes behind a failure.
    if (!previous.empty()) ::rename(previous.c_str(), target_.c_str());
    return TReplaceResult::WriteFailed;
  }
  if (!previous.empty()) ::unlink(previous.c_str());
  return TReplaceResult::Ok;
}

TReplaceResult ReplaceFile(const std::string& path, const std::vector<TPiece>& pieces) {
  TReplaceResult r;
  auto rep = TSafeReplace::Begin(path, r);
  if (!rep) return r;
  for (const auto& p : pieces) {
    if (!rep->Append(p)) return TReplaceResult::WriteFailed;
  }
  return rep->Commit();
}

namespace {

// Patches sorted by place, overlapping ones merged over the original bytes between them (a later
// patch wins where two overlap, as it would when written in the given order).
bool MergePatches(TStream& f, const std::vector<TPatch>& patches, std::vector<TPatch>& merged) {
  std::vector<size_t> order;
  for (size_t i = 0; i < patches.size(); ++i)
    if (!patches[i].bytes.empty()) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return patches[a].offset < patches[b].offset; });
  merged.clear();
  size_t i = 0;
  while (i < order.size()) {
    int64_t lo = patches[order[i]].offset;
    int64_t hi = lo + int64_t(patches[order[i]].bytes.size());
    size_t j = i + 1;
    while (j < order.size() && patches[order[j]].offset < hi) {
      hi = std::max(hi, patches[order[j]].offset + int64_t(patches[order[j]].bytes.size()));
      ++j;
    }
    TPatch m;
    m.offset = lo;
    if (j == i + 1) {
      m.bytes = patches[order[i]].bytes;
    } else {
      if (!f.ReadAt(lo, size_t(hi - lo), m.bytes)) return false;
      std::vector<size_t> group(order.begin() + ptrdiff_t(i), order.begin() + ptrdiff_t(j));
      std::sort(group.begin(), group.end());  // the order the caller gave
      for (size_t k : group)
        std::copy(patches[k].bytes.begin(), patches[k].bytes.end(),
                  m.bytes.begin() + (patches[k].offset - lo));
    }
    merged.push_back(std::move(m));
    i = j;
  }
  return true;
}

// Drops the leading and trailing bytes a patch would write unchanged (a tag rebuilt in its place
// often differs from the old one in a few bytes only), and patches that change nothing.
bool TrimUnchanged(TStream& f, std::vector<TPatch>& patches) {
  std::vector<TPatch> out;
  for (auto& p : patches) {
    std::vector<uint8_t> old;
    if (!f.ReadAt(p.offset, p.bytes.size(), old)) return false;
    size_t n = p.bytes.size(), head = 0, tail = 0;
    while (head < n && p.bytes[head] == old[head]) ++head;
    if (head == n) continue;
    while (tail < n - head && p.bytes[n - 1 - tail] == old[n - 1 - tail]) ++tail;
    TPatch t;
    t.offset = p.offset + int64_t(head);
    t.bytes.assign(p.bytes.begin() + ptrdiff_t(head), p.bytes.end() - ptrdiff_t(tail));
    out.push_back(std::move(t));
  }
  patches = std::move(out);
  return true;
}

int64_t PageSize() {
  long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? int64_t(page) : 4096;
}

bool WithinOnePage(const TPatch& p) {
  int64_t last = p.offset + int64_t(p.bytes.size()) - 1;
  return p.offset / PageSize() == last / PageSize();
}

// Joins sorted, disjoint patches that share one page into one write, with the file's own bytes
// between them.
bool JoinWithinPages(TStream& f, std::vector<TPatch>& patches) {
  std::vector<TPatch> out;
  for (auto& p : patches) {
    if (!out.empty()) {
      TPatch& last = out.back();
      int64_t lastEnd = last.offset + int64_t(last.bytes.size());
      int64_t end = p.offset + int64_t(p.bytes.size());
      if (last.offset / PageSize() == (end - 1) / PageSize()) {
        std::vector<uint8_t> gap;
        if (!f.ReadAt(lastEnd, size_t(p.offset - lastEnd), gap)) return false;
        last.bytes.insert(last.bytes.end(), gap.begin(), gap.end());
        last.bytes.insert(last.bytes.end(), p.bytes.begin(), p.bytes.end());
        continue;
      }
    }
    out.push_back(std::move(p));
  }
  patches = std::move(out);
  return true;
}

}  // namespace

namespace {
thread_local TSyncBatch* gBatch = nullptr;
}

TSyncBatch::TSyncBatch(size_t maxOpenFiles)
    : previous_(gBatch), maxOpenFiles_(std::max<size_t>(maxOpenFiles, 4)) {
  gBatch = this;
}

TSyncBatch::~TSyncBatch() {
  Sync();
  gBatch = previous_;
}

TSyncBatch* TSyncBatch::Current() { return gBatch; }

TSyncBatch::TPending* TSyncBatch::find(uint64_t device, uint64_t inode) {
  for (auto& p : pending_)
    if (p.device == device && p.inode == inode) return &p;
  return nullptr;
}

bool TSyncBatch::settle(TPending& p) {
  bool ok = p.file->Flush();
  if (!ok) {
    for (auto it = p.undo.rbegin(); it != p.undo.rend(); ++it)
      if (p.file->Seek(it->offset)) p.file->WriteAll(it->bytes.data(), it->bytes.size());
    p.file->Flush();
    addFailure(p.file->path());
  }
  p.file.reset();
  return ok;
}

namespace {

// From Linux 5.8 on, syncfs() reports a write-back error that happened anywhere on the file system
// since the file it is given was opened; before that it always succeeds, and only each file's own
// sync tells.
bool SyncfsReportsErrors() {
  static const bool yes = [] {
    struct utsname u {};
    int major = 0, minor = 0;
    if (::uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return yes;
}

}  // namespace

bool TSyncBatch::Sync() {
  // One sync per file system writes everything out together, far faster than a sync per file. The
  // file opened first on each was opened before any of that file system's pending writes, so a
  // failure of one of them shows in its syncfs; only then (or where syncfs cannot tell) is each file
  // synced on its own, to learn which ones failed and undo exactly those.
  // A file alone on its file system is synced on its own: that never waits for other programs' writes.
  struct TOnDevice {
    uint64_t device;
    uint64_t order;
    int fd;
  };
  std::vector<TOnDevice> files;
  for (const auto& p : pending_) files.push_back({p.device, p.order, p.file->fd()});
  for (const auto& r : rewrites_) files.push_back({r.device, r.order, r.original->fd()});
  std::vector<std::pair<uint64_t, bool>> devices;  // device, synced without an error
  for (const auto& f : files) {
    bool seen = false;
    for (const auto& d : devices) seen = seen || d.first == f.device;
    if (seen) continue;
    size_t count = 0;
    const TOnDevice* first = &f;
    for (const auto& g : files) {
      if (g.device != f.device) continue;
      ++count;
      if (g.order < first->order) first = &g;
    }
    bool ok = count > 1 && SyncfsReportsErrors() && !iofault::ShouldFail(iofault::Op::SyncFs) &&
              ::syncfs(first->fd) == 0;
    devices.emplace_back(f.device, ok);
  }
  for (auto& p : pending_) {
    bool synced = false;
    for (const auto& d : devices)
      if (d.first == p.device) synced = d.second;
    if (synced) p.file.reset();
    else settle(p);
  }
  pending_.clear();
  undoBytes_ = 0;
  finishRewrites(devices);
  return failures_.empty();
}

void TSyncBatch::addFailure(const std::string& path) {
  for (const auto& f : failures_)
    if (f.path == path) return;  // one file, one report
  failures_.push_back({path, TReplaceResult::WriteFailed});
}

bool TSyncBatch::full() const {
  // The next save opens up to two more files (a rewrite's original and temporary file).
  const size_t openFiles = pending_.size() + 2 * rewrites_.size();
  return pending_.size() + rewrites_.size() >= kMaxPending || openFiles + 2 > maxOpenFiles_ ||
         undoBytes_ >= kMaxUndoBytes || rewriteBytes_ >= kMaxRewriteBytes;
}

TSyncBatch::TRewrite* TSyncBatch::findRewrite(uint64_t device, uint64_t inode) {
  for (auto& r : rewrites_)
    if (r.device == device && r.inode == inode) return &r;
  return nullptr;
}

bool TSyncBatch::addRewrite(TRewrite r, bool replacesPending) {
  if (replacesPending) {
    // Built from the pending new content of the same file: it takes that one's place.
    for (auto& old : rewrites_) {
      if (old.target != r.target) continue;
      ::unlink(old.temp.c_str());
      rewriteBytes_ += r.bytes - old.bytes;
      old.temp = std::move(r.temp);
      old.tempFile = std::move(r.tempFile);
      old.bytes = r.bytes;
      return true;
    }
    return false;
  }
  struct stat st {};
  if (::fstat(r.original->fd(), &st) != 0) return false;
  r.device = uint64_t(st.st_dev);
  r.inode = uint64_t(st.st_ino);
  r.order = nextOrder_++;
  rewriteBytes_ += r.bytes;
  rewrites_.push_back(std::move(r));
  return true;
}

void TSyncBatch::dropRewrite(TRewrite& r) {
  ::unlink(r.temp.c_str());
  rewriteBytes_ -= r.bytes;
  for (size_t i = 0; i < rewrites_.size(); ++i) {
    if (&rewrites_[i] != &r) continue;
    rewrites_.erase(rewrites_.begin() + ptrdiff_t(i));
    return;
  }
}

void TSyncBatch::finishRewrites(const std::vector<std::pair<uint64_t, bool>>& devicesSynced) {
  auto fail = [&](TRewrite& r) {
    if (!r.temp.empty()) ::unlink(r.temp.c_str());
    r.temp.clear();
    addFailure(r.target);
  };
  // Durable first: only a complete new file on disk may take the original's name.
  struct TRenamed {
    TRewrite* rewrite;
    std::string previous;  // a second name of the original, to put it back by
    std::string folder;
  };
  std::vector<TRenamed> renamed;
  for (auto& r : rewrites_) {
    bool synced = false;
    for (const auto& d : devicesSynced)
      if (d.first == r.device) synced = d.second;
    if (!synced && !r.tempFile->Flush()) {
      fail(r);
      continue;
    }
    std::string previous = LinkPrevious(r.target);
    if (iofault::ShouldFail(iofault::Op::Rename) || ::rename(r.temp.c_str(), r.target.c_str()) != 0) {
      if (!previous.empty()) ::unlink(previous.c_str());
      fail(r);
      continue;
    }
    r.temp.clear();
    std::string folder = std::filesystem::path(r.target).parent_path().string();
    renamed.push_back({&r, std::move(previous), folder.empty() ? "." : folder});
  }
  // Each folder once. Should its sync fail the renames in it may not last: their originals go back,
  // rather than leave new bytes behind a reported failure.
  std::vector<std::string> folders;
  for (const auto& n : renamed)
    if (std::find(folders.begin(), folders.end(), n.folder) == folders.end()) folders.push_back(n.folder);
  for (const auto& folder : folders) {
    bool ok = FsyncFolder(folder);
    for (auto& n : renamed) {
      if (n.folder != folder) continue;
      if (!ok) {
        if (!n.previous.empty()) ::rename(n.previous.c_str(), n.rewrite->target.c_str());
        addFailure(n.rewrite->target);
      } else if (!n.previous.empty()) {
        ::unlink(n.previous.c_str());
      }
    }
  }
  rewrites_.clear();  // closes the files and releases the originals' locks
  rewriteBytes_ = 0;
}

void SettlePendingWrite(uint64_t device, uint64_t inode) {
  TSyncBatch* b = gBatch;
  if (!b || b->pending_.empty()) return;
  for (size_t i = 0; i < b->pending_.size(); ++i) {
    if (b->pending_[i].device != device || b->pending_[i].inode != inode) continue;
    for (const auto& u : b->pending_[i].undo) b->undoBytes_ -= u.bytes.size();
    b->settle(b->pending_[i]);
    b->pending_.erase(b->pending_.begin() + ptrdiff_t(i));
    return;
  }
}

std::string PendingReplacementPath(uint64_t device, uint64_t inode) {
  TSyncBatch* b = gBatch;
  if (!b || b->rewrites_.empty()) return {};
  TSyncBatch::TRewrite* r = b->findRewrite(device, inode);
  return r ? r->temp : std::string();
}

TReplaceResult WriteInPlace(const std::string& path, const std::vector<TPatch>& patches) {
  // A file written earlier in this thread's batch is still open and locked: its stream is used again.
  TSyncBatch* batch = gBatch;
  TSyncBatch::TPending* pending = nullptr;
  if (batch && !batch->pending_.empty()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) pending = batch->find(uint64_t(st.st_dev), uint64_t(st.st_ino));
  }
  std::unique_ptr<TFileStream> opened;
  if (!pending) {
    TOpenResult open;
    opened = TFileStream::Open(path, TOpenMode::ReadWrite, open, /*exclusive=*/true);
    if (!opened) return FromOpen(open);
  }
  TFileStream* f = pending ? pending->file.get() : opened.get();
  int64_t size = f->Size();
  for (const auto& p : patches) {
    if (p.offset < 0 || size < 0 || p.offset > size || int64_t(p.bytes.size()) > size - p.offset)
      return TReplaceResult::WriteFailed;
  }
  if (f->IsPendingReplacement()) {
    // The file's new content waits in the batch, not yet visible under its name: the patches simply
    // go into it, and become durable with it. Should that fail, the rewrite is dropped whole.
    for (const auto& p : patches) {
      if (p.bytes.empty() || (f->Seek(p.offset) && f->WriteAll(p.bytes.data(), p.bytes.size()))) continue;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0)
        if (TSyncBatch::TRewrite* r = batch->findRewrite(uint64_t(st.st_dev), uint64_t(st.st_ino)))
          batch->dropRewrite(*r);
      return TReplaceResult::WriteFailed;
    }
    return TReplaceResult::Ok;
  }
  std::vector<TPatch> merged;
  if (!MergePatches(*f, patches, merged) || !TrimUnchanged(*f, merged) || !JoinWithinPages(*f, merged))
    return TReplaceResult::ReadFailed;
  if (merged.empty()) return TReplaceResult::Ok;

  // One write inside one page reaches the file whole or not at all, whatever happens to the process.
  // It is done in place; should it or its fsync fail, the old bytes go back.
  if (merged.size() == 1 && WithinOnePage(merged[0])) {
    const TPatch& p = merged[0];
    std::vector<uint8_t> old;
    if (!f->ReadAt(p.offset, p.bytes.size(), old)) return TReplaceResult::ReadFailed;
    bool written = f->Seek(p.offset) && f->WriteAll(p.bytes.data(), p.bytes.size());
    if (written && batch) {
      // The batch syncs it later, with its neighbours.
      if (!pending) {
        struct stat st {};
        if (::fstat(f->fd(), &st) != 0) written = false;
        if (written) {
          batch->pending_.push_back({uint64_t(st.st_dev), uint64_t(st.st_ino), batch->nextOrder_++, std::move(opened), {}});
          pending = &batch->pending_.back();
        }
      }
      if (written) {
        batch->undoBytes_ += old.size();
        pending->undo.push_back({p.offset, std::move(old)});
        if (batch->full()) batch->Sync();
        return TReplaceResult::Ok;
      }
    }
    if (written && f->Flush()) return TReplaceResult::Ok;
    if (f->Seek(p.offset) && f->WriteAll(old.data(), old.size())) f->Flush();
    return TReplaceResult::WriteFailed;
  }

  // Several patches, or one crossing a page boundary, could be cut off half-way by a crash or a
  // kill: the file is rebuilt whole instead (a pending write of it is made durable first, when the
  // rewrite opens it).
  opened.reset();
  TReplaceResult r;
  auto rep = TSafeReplace::Begin(path, r);
  if (!rep) return r;
  if (rep->Original().Size() != size) return TReplaceResult::WriteFailed;  // changed in between
  int64_t at = 0;
  for (const auto& p : merged) {
    if (!rep->CopyRange(at, p.offset - at) || !rep->Write(p.bytes)) return TReplaceResult::WriteFailed;
    at = p.offset + int64_t(p.bytes.size());
  }
  if (!rep->CopyRange(at, size - at)) return TReplaceResult::WriteFailed;
  return rep->Commit();
}

}  // namespace bexo
