#pragma once
// A cursor over a byte span that cannot overrun. Every read states how many bytes it needs; when they
// are not there the reader enters a failed state, returns zeros or empty spans, and every later read
// fails too. Parsers check `if (!r)` once after a group of reads instead of before every read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bexo {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}
  explicit ByteReader(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void fail() { ok_ = false; }

  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  bool atEnd() const { return remaining() == 0; }
  // True when n more bytes can be read; does not change the state.
  bool has(size_t n) const { return ok_ && n <= size_ - pos_; }

  uint8_t u8();
  uint16_t u16be();
  uint16_t u16le();
  uint32_t u24be();
  uint32_t u24le();
  uint32_t u32be();
  uint32_t u32le();
  uint64_t u64be();
  uint64_t u64le();
  // A 28-bit ID3v2 "syncsafe" integer: four bytes of 7 bits each. Fails if a high bit is set.
  uint32_t syncsafe32();

  // The next n bytes; an empty span and the failed state when fewer remain.
  std::span<const uint8_t> bytes(size_t n);
  // The next n bytes as a string of raw bytes.
  std::string str(size_t n);
  // True (and consumes them) when the next bytes equal `tag`; otherwise consumes nothing.
  bool expect(std::string_view tag);
  // The next n bytes without consuming them; empty when fewer remain (state unchanged).
  std::span<const uint8_t> peek(size_t n) const;
  bool peekEquals(std::string_view tag) const;

  // A child reader limited to the next n bytes (a frame, a chunk, an atom); this reader moves past them.
  ByteReader sub(size_t n);
  // A child reader over everything that remains; this reader moves to the end.
  ByteReader rest();

  bool skip(size_t n);
  // Moves to an absolute position within this reader's span.
  bool seek(size_t pos);

  std::span<const uint8_t> span() const { return {data_, size_}; }
  const uint8_t* data() const { return data_; }

 private:
  bool need(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends big- and little-endian integers to a byte vector, for building tags to write.
class ByteWriter {
 public:
  std::vector<uint8_t>& bytes() { return out_; }
  const std::vector<uint8_t>& bytes() const { return out_; }
  size_t size() const { return out_.size(); }

  ByteWriter& u8(uint8_t v);
  ByteWriter& u16be(uint16_t v);
  ByteWriter& u16le(uint16_t v);
  ByteWriter& u24be(uint32_t v);
  ByteWriter& u32be(uint32_t v);
  ByteWriter& u32le(uint32_t v);
  ByteWriter& u64be(uint64_t v);
  ByteWriter& u64le(uint64_t v);
  ByteWriter& syncsafe32(uint32_t v);
  ByteWriter& append(std::span<const uint8_t> b);
  ByteWriter& append(std::string_view s);
  ByteWriter& zeros(size_t n);
  // Overwrites 4 bytes at `at` (for sizes known only after the body is built).
  void putU32be(size_t at, uint32_t v);
  void putU32le(size_t at, uint32_t v);

 private:
  std::vector<uint8_t> out_;
};

}  // namespace bexo
