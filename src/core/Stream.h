#pragma once
// Byte streams with 64-bit positions: files (POSIX descriptors), memory, and a buffered reader/writer
// over either. Reads return how many bytes arrived; failures are reported, never thrown.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bexo {

class TStream {
 public:
  virtual ~TStream() = default;
  // Size in bytes, or -1 when it cannot be determined.
  virtual int64_t Size() const = 0;
  virtual int64_t Position() const = 0;
  virtual bool Seek(int64_t pos) = 0;
  // Reads up to n bytes at the current position; returns the count read (short at the end or on error).
  virtual size_t Read(void* buf, size_t n) = 0;
  // Writes n bytes at the current position; returns the count written (short on error).
  virtual size_t Write(const void* buf, size_t n) = 0;
  virtual bool Truncate(int64_t size) = 0;
  // Pushes buffered bytes down; false when that failed.
  virtual bool Flush() { return true; }

  // Helpers built on the primitives above.
  bool ReadExact(void* buf, size_t n) { return Read(buf, n) == n; }
  bool WriteAll(const void* buf, size_t n) { return Write(buf, n) == n; }
  bool WriteAll(std::span<const uint8_t> b) { return WriteAll(b.data(), b.size()); }
  // Reads n bytes at `offset` into `out` (resized to what arrived); true when all n arrived.
  bool ReadAt(int64_t offset, size_t n, std::vector<uint8_t>& out);
  // Reads up to n bytes at `offset`; fewer at the end of the stream.
  std::vector<uint8_t> ReadUpTo(int64_t offset, size_t n);
  // Copies `length` bytes from `src` at `srcOffset` to this stream's position, in bounded blocks.
  bool CopyFrom(TStream& src, int64_t srcOffset, int64_t length);

 protected:
  // Appends up to n bytes read at the current position to `out`; returns the count appended. Streams
  // that hold the bytes already copy them straight in, without clearing room for them first.
  virtual size_t readAppend(std::vector<uint8_t>& out, size_t n);
};

enum class TOpenResult {
  Ok,
  NotFound,       // no such file
  NotRegular,     // a folder, device, FIFO or socket
  AccessDenied,   // permissions
  Busy,           // exclusive access wanted but another process holds the file
  Failed,         // any other failure
};

enum class TOpenMode { Read, ReadWrite };

class TFileStream : public TStream {
 public:
  // Opens an existing regular file without ever blocking (a FIFO is refused, not waited on).
  // With `exclusive`, takes an advisory exclusive lock; failing that gives Busy.
  static std::unique_ptr<TFileStream> Open(const std::string& path, TOpenMode mode, TOpenResult& result,
                                           bool exclusive = false);
  ~TFileStream() override;

  int64_t Size() const override;
  int64_t Position() const override { return pos_; }
  bool Seek(int64_t pos) override;
  size_t Read(void* buf, size_t n) override;
  size_t Write(const void* buf, size_t n) override;
  bool Truncate(int64_t size) override;
  bool Flush() override;  // fsync
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // True when the file asked for is being replaced in this thread's batch of saves and this stream is
  // its new content, not yet renamed into place (see TSyncBatch).
  bool IsPendingReplacement() const { return pendingReplacement_; }

 private:
  TFileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  bool pendingReplacement_ = false;
  int64_t pos_ = 0;
  mutable int64_t cachedSize_ = -1;
  std::string path_;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
  TMemoryStream(const uint8_t* p, size_t n) : data_(p, p + n) {}

  int64_t Size() const override { return int64_t(data_.size()); }
  int64_t Position() const override { return pos_; }
  bool Seek(int64_t pos) override;
  size_t Read(void* buf, size_t n) override;
  size_t Write(const void* buf, size_t n) override;
  bool Truncate(int64_t size) override;

  std::vector<uint8_t>& bytes() { return data_; }
  const std::vector<uint8_t>& bytes() const { return data_; }

 protected:
  size_t readAppend(std::vector<uint8_t>& out, size_t n) override;

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// A read cache and write buffer over another stream. Reads are served from a few cached blocks, so a
// reader that looks at a file's head and tail by turns costs one system call per block. Flush()
// writes pending bytes and reports whether that worked; the destructor does not flush, so a failure
// can never go unreported.
class TBufferedStream : public TStream {
 public:
  explicit TBufferedStream(TStream& inner, size_t bufferSize = 64 * 1024);
  ~TBufferedStream() override = default;

  int64_t Size() const override;
  int64_t Position() const override { return pos_; }
  bool Seek(int64_t pos) override;
  size_t Read(void* buf, size_t n) override;
  size_t Write(const void* buf, size_t n) override;
  bool Truncate(int64_t size) override;
  bool Flush() override;
  // Hands the buffered writes to the inner stream without making them durable.
  bool WriteOut() { return flushWrites(); }
  // Pending writes not yet flushed; the caller must Flush() before dropping the stream.
  bool HasPendingWrites() const { return !wbuf_.empty(); }

 protected:
  size_t readAppend(std::vector<uint8_t>& out, size_t n) override;

 private:
  bool flushWrites();
  void dropReadCache();

  struct Block {
    int64_t start = -1;
    uint64_t lastUse = 0;
    // Allocated on first use and kept; never zero-filled, since only the `size` bytes read are used.
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  // The cached block starting at `start`, loading it when needed; nullptr on a seek error.
  const Block* block(int64_t start);
  // Hands up to `n` bytes from the cached blocks, from the position on, to `take(bytes, count)`,
  // piece by piece, and moves the position past them; returns how many were handed over.
  template <typename Take>
  size_t takeCached(size_t n, Take take) {
    size_t done = 0;
    while (done < n) {
      const int64_t start = pos_ - pos_ % int64_t(bufSize_);
      const Block* b = block(start);
      if (!b) break;
      const size_t off = size_t(pos_ - start);
      if (off >= b->size) break;  // end of the stream
      const size_t k = std::min(n - done, b->size - off);
      take(b->bytes.get() + off, k);
      done += k;
      pos_ += int64_t(k);
    }
    return done;
  }
  static constexpr size_t kBlocks = 4;
  TStream& inner_;
  size_t bufSize_;
  int64_t pos_ = 0;
  Block blocks_[kBlocks];
  uint64_t useClock_ = 0;
  std::vector<uint8_t> wbuf_;
  int64_t wbufStart_ = 0;
  bool failed_ = false;
};

}  // namespace bexo
