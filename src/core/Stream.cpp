/*
 * Implements the stream types the save code reads and writes through. TStream's helpers (exact
 * reads, clamped reads, block copies) are built only on the virtual Seek, Read, Size and WriteAll.
 * TFileStream keeps its own position and uses pread/pwrite, so no shared file offset is involved;
 * its open redirects to a pending replacement in this thread's batch, or settles a pending write
 * before taking an exclusive lock. TMemoryStream works on a byte vector. TBufferedStream wraps
 * another stream with a small least-recently-used cache of read blocks and one contiguous write
 * buffer that is flushed before any read, and whose failure is sticky.
 */
#include "core/Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/IoFault.h"
#include "core/SafeReplace.h"

namespace bexo {

namespace {
// Bounds CopyFrom's buffer: a 1 MiB range is copied as 16 blocks of 64 KiB through one reused
// buffer.
constexpr size_t kCopyBlock = 64 * 1024;
}

bool TStream::ReadAt(int64_t offset, size_t n, std::vector<uint8_t>& out) {
  out.clear();
  // A short read counts as failure; `out` is cleared first, so it never keeps bytes from an
  // earlier call.
  if (offset < 0 || !Seek(offset)) return false;
  return readAppend(out, n) == n;
}

size_t TStream::readAppend(std::vector<uint8_t>& out, size_t n) {
  size_t old = out.size();
  // Grows, reads, then shrinks to what was actually read, so `out` never keeps unread zero bytes.
  out.resize(old + n);
  size_t got = Read(out.data() + old, n);
  out.resize(old + got);
  return got;
}

std::vector<uint8_t> TStream::ReadUpTo(int64_t offset, size_t n) {
  std::vector<uint8_t> out;
  int64_t size = Size();
  if (offset < 0 || size < 0 || offset >= size) return out;
  // Clamps to the end: size 100, offset 90, n 50 reads 10 bytes; an unknown size or an offset at
  // or past the end gives an empty result.
  n = size_t(std::min<int64_t>(int64_t(n), size - offset));
  ReadAt(offset, n, out);
  return out;
}

bool TStream::CopyFrom(TStream& src, int64_t srcOffset, int64_t length) {
  if (length < 0 || srcOffset < 0) return false;
  // Sized to the smaller of length and one block, so small copies allocate little; length 0 skips
  // the loop and succeeds.
  std::vector<uint8_t> buf(size_t(std::min<int64_t>(length, int64_t(kCopyBlock))));
  while (length > 0) {
    size_t n = size_t(std::min<int64_t>(length, int64_t(buf.size())));
    // The source is re-sought before each block, so its position at the call does not matter.
    if (!src.Seek(srcOffset)) return false;
    if (src.Read(buf.data(), n) != n) return false;
    if (!WriteAll(buf.data(), n)) return false;
    srcOffset += int64_t(n);
    length -= int64_t(n);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------

std::unique_ptr<TFileStream> TFileStream::Open(const std::string& path, TOpenMode mode, TOpenResult& result,
                                               bool exclusive) {
  // Failed is the default, so an injected fault or a failed fstat reports Failed.
  result = TOpenResult::Failed;
  if (path.empty()) {
    result = TOpenResult::NotFound;
    return nullptr;
  }
  if (iofault::ShouldFail(iofault::Op::Open)) return nullptr;
  // O_NONBLOCK keeps the open from waiting on a FIFO or device; such files are then refused as not
  // regular.
  int flags = (mode == TOpenMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) result = TOpenResult::NotFound;
    else if (e == EACCES || e == EPERM || e == EROFS) result = TOpenResult::AccessDenied;
    else if (e == EISDIR || e == ENXIO) result = TOpenResult::NotRegular;
    else result = TOpenResult::Failed;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    result = TOpenResult::NotRegular;
    return nullptr;
  }
  // Regular files never block; drop O_NONBLOCK so reads behave normally.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  // A file whose replacement is still pending in this thread's batch is, for this thread, already
  // its new content: the replacement is opened instead (its original stays locked by the batch).
  std::string replacement = PendingReplacementPath(uint64_t(st.st_dev), uint64_t(st.st_ino));
  if (!replacement.empty()) {
    ::close(fd);
    // The temporary file is opened without a lock and without O_NONBLOCK; the batch already holds
    // the original's lock.
    fd = ::open(replacement.c_str(), (mode == TOpenMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    result = TOpenResult::Ok;
    auto s = std::unique_ptr<TFileStream>(new TFileStream(fd, replacement));
    s->cachedSize_ = st.st_size;
    s->pendingReplacement_ = true;
    return s;
  }
  // A write of this file still pending in this thread's batch holds the lock: settle it first.
  if (exclusive) SettlePendingWrite(uint64_t(st.st_dev), uint64_t(st.st_ino));
  // LOCK_NB: a lock held elsewhere gives Busy at once instead of waiting.
  if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    result = TOpenResult::Busy;
    return nullptr;
  }
  result = TOpenResult::Ok;
  auto s = std::unique_ptr<TFileStream>(new TFileStream(fd, path));
  s->cachedSize_ = st.st_size;
  return s;
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Size() const {
  // The size is cached from open; only this stream's Write and Truncate update it, so growth by
  // another process is not seen.
  if (cachedSize_ >= 0) return cachedSize_;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  cachedSize_ = st.st_size;
  return cachedSize_;
}

bool TFileStream::Seek(int64_t pos) {
  if (pos < 0) return false;
  // Only records the position; a later write past the end leaves a hole.
  pos_ = pos;
  return true;
}

size_t TFileStream::Read(void* buf, size_t n) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (done < n) {
    // Short reads continue and EINTR is retried; end of file or another error stops with the count
    // read so far.
    ssize_t r = ::pread(fd_, p + done, n - done, pos_);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    done += size_t(r);
    pos_ += r;
  }
  return done;
}

size_t TFileStream::Write(const void* buf, size_t n) {
  if (iofault::ShouldFail(iofault::Op::Write)) return 0;
  size_t done = 0;
  auto* p = static_cast<const uint8_t*>(buf);
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, pos_);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    done += size_t(r);
    pos_ += r;
  }
  // A write past the cached end extends the cached size.
  if (cachedSize_ >= 0 && pos_ > cachedSize_) cachedSize_ = pos_;
  return done;
}

bool TFileStream::Truncate(int64_t size) {
  if (size < 0 || iofault::ShouldFail(iofault::Op::Truncate)) return false;
  if (::ftruncate(fd_, size) != 0) return false;
  cachedSize_ = size;
  return true;
}

bool TFileStream::Flush() {
  if (iofault::ShouldFail(iofault::Op::Fsync)) return false;
  return ::fsync(fd_) == 0;
}

// ---------------------------------------------------------------------------------------------------

bool TMemoryStream::Seek(int64_t pos) {
  if (pos < 0) return false;
  pos_ = pos;
  return true;
}

size_t TMemoryStream::Read(void* buf, size_t n) {
  // At or past the end nothing is read.
  if (pos_ >= int64_t(data_.size())) return 0;
  size_t avail = data_.size() - size_t(pos_);
  size_t k = std::min(n, avail);
  if (k == 0) return 0;  // an empty read may come with no buffer at all
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += int64_t(k);
  return k;
}

size_t TMemoryStream::readAppend(std::vector<uint8_t>& out, size_t n) {
  if (pos_ >= int64_t(data_.size())) return 0;
  size_t k = std::min(n, data_.size() - size_t(pos_));
  out.insert(out.end(), data_.begin() + pos_, data_.begin() + pos_ + int64_t(k));
  pos_ += int64_t(k);
  return k;
}

size_t TMemoryStream::Write(const void* buf, size_t n) {
  if (n == 0) return 0;
  size_t end = size_t(pos_) + n;
  // Writing past the end zero-fills the gap: 10 bytes held, position 20, a 5-byte write gives 25
  // bytes, 10 to 19 zero.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, buf, n);
  pos_ += int64_t(n);
  return n;
}

bool TMemoryStream::Truncate(int64_t size) {
  if (size < 0) return false;
  data_.resize(size_t(size));
  return true;
}

// ---------------------------------------------------------------------------------------------------

TBufferedStream::TBufferedStream(TStream& inner, size_t bufferSize)
    : inner_(inner), bufSize_(std::max<size_t>(bufferSize, 512)) {
  // Starts at the inner stream's current position.
  pos_ = inner_.Position();
}

int64_t TBufferedStream::Size() const {
  int64_t s = inner_.Size();
  if (s < 0) return s;
  // Counts unflushed bytes: inner size 100, 10 bytes buffered from 98 gives 108.
  if (!wbuf_.empty()) s = std::max<int64_t>(s, wbufStart_ + int64_t(wbuf_.size()));
  return s;
}

bool TBufferedStream::Seek(int64_t pos) {
  if (pos < 0) return false;
  pos_ = pos;
  return true;
}

void TBufferedStream::dropReadCache() {
  for (auto& b : blocks_) {
    b.start = -1;
    b.size = 0;
  }
}

const TBufferedStream::Block* TBufferedStream::block(int64_t start) {
  // Returns the slot already holding `start`, else reuses an empty slot or the least recently used
  // one.
  Block* victim = &blocks_[0];
  for (auto& b : blocks_) {
    if (b.start == start) {
      b.lastUse = ++useClock_;
      return &b;
    }
    if (b.start < 0 || b.lastUse < victim->lastUse) victim = &b;
  }
  if (!victim->bytes) victim->bytes.reset(new uint8_t[bufSize_]);
  // The victim is invalidated before reading, so a failed seek or read leaves no stale block.
  victim->start = -1;
  victim->size = 0;
  if (!inner_.Seek(start)) return nullptr;
  // Ask only for the bytes the stream holds: a request past the end costs a second system call
  // that can only say "end of file".
  size_t want = bufSize_;
  int64_t size = inner_.Size();
  // Size 1000, start 896, block 512 asks for 104 bytes; a start at or past the end asks for none
  // and makes no read.
  if (size >= 0) want = size_t(std::clamp<int64_t>(size - start, 0, int64_t(bufSize_)));
  victim->size = want ? inner_.Read(victim->bytes.get(), want) : 0;
  victim->start = start;
  victim->lastUse = ++useClock_;
  return victim;
}

size_t TBufferedStream::Read(void* buf, size_t n) {
  // Pending writes go down first so the read sees them; a failed flush reads nothing.
  if (!wbuf_.empty() && !flushWrites()) return 0;
  auto* out = static_cast<uint8_t*>(buf);
  size_t done = 0;
  if (n >= bufSize_) {  // reads of a block or more go straight through, caching nothing
    if (!inner_.Seek(pos_)) return 0;
    done = inner_.Read(out, n);
    pos_ += int64_t(done);
    return done;
  }
  return takeCached(n, [&](const uint8_t* bytes, size_t k) {
    std::memcpy(out + done, bytes, k);
    done += k;
  });
}

size_t TBufferedStream::readAppend(std::vector<uint8_t>& out, size_t n) {
  // Large reads, and reads behind pending writes, take the general path.
  if (n >= bufSize_ || !wbuf_.empty()) return TStream::readAppend(out, n);
  out.reserve(out.size() + n);
  return takeCached(n, [&](const uint8_t* bytes, size_t k) { out.insert(out.end(), bytes, bytes + k); });
}

size_t TBufferedStream::Write(const void* buf, size_t n) {
  if (failed_) return 0;
  dropReadCache();  // the cached blocks may now be stale
  // The buffer holds only one contiguous run from wbufStart_, so a write elsewhere flushes it
  // first.
  if (!wbuf_.empty() && pos_ != wbufStart_ + int64_t(wbuf_.size())) {
    if (!flushWrites()) return 0;
  }
  if (n >= bufSize_) {
    // A write of a block or more goes straight down, after what is pending, without growing the
    // buffer to hold it.
    if (!flushWrites()) return 0;
    if (!inner_.Seek(pos_) || !inner_.WriteAll(buf, n)) {
      failed_ = true;
      return 0;
    }
    pos_ += int64_t(n);
    return n;
  }
  if (wbuf_.empty()) wbufStart_ = pos_;
  auto* p = static_cast<const uint8_t*>(buf);
  wbuf_.insert(wbuf_.end(), p, p + n);
  pos_ += int64_t(n);
  // A full buffer is flushed: 500 bytes pending plus a 20-byte write flushes 520.
  if (wbuf_.size() >= bufSize_ && !flushWrites()) return 0;
  return n;
}

bool TBufferedStream::flushWrites() {
  // An empty buffer still reports an earlier failure, so one failed write fails every later flush.
  if (wbuf_.empty()) return !failed_;
  bool ok = inner_.Seek(wbufStart_) && inner_.WriteAll(wbuf_.data(), wbuf_.size());
  // The buffer is cleared even on failure; failed_ then makes every later Write return 0.
  wbuf_.clear();
  if (!ok) failed_ = true;
  return ok;
}

bool TBufferedStream::Truncate(int64_t size) {
  // Flushing first keeps buffered bytes from being written after the truncation.
  if (!flushWrites()) return false;
  dropReadCache();
  return inner_.Truncate(size);
}

bool TBufferedStream::Flush() {
  // Buffered bytes reach the inner stream before it is fsynced.
  if (!flushWrites()) return false;
  return inner_.Flush();
}

}  // namespace bexo
