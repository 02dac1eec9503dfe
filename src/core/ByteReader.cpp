/*
 * Bounds-checked big- and little-endian reads from a byte buffer, and the matching appends to a
 * growing byte vector. Each read first asks need(n); when too few bytes remain it returns 0 or an
 * empty span without moving the position. sub() and rest() hand out a reader over the next bytes
 * and advance this one past them, and putU32be/putU32le overwrite bytes already appended.
 */
#include "core/ByteReader.h"

#include <cstring>

namespace bexo {

uint8_t ByteReader::u8() {
  if (!need(1)) return 0;
  return data_[pos_++];
}

uint16_t ByteReader::u16be() {
  if (!need(2)) return 0;
  // Bytes 0x12 0x34 give 0x1234; the little-endian form below gives 0x3412.
  uint16_t v = uint16_t(data_[pos_] << 8 | data_[pos_ + 1]);
  pos_ += 2;
  return v;
}

uint16_t ByteReader::u16le() {
  if (!need(2)) return 0;
  uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
  pos_ += 2;
  return v;
}

uint32_t ByteReader::u24be() {
  if (!need(3)) return 0;
  uint32_t v = uint32_t(data_[pos_]) << 16 | uint32_t(data_[pos_ + 1]) << 8 | data_[pos_ + 2];
  pos_ += 3;
  return v;
}

uint32_t ByteReader::u24le() {
  if (!need(3)) return 0;
  // The first byte is lowest: 01 02 03 give 0x030201.
  uint32_t v = uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 1]) << 8 | data_[pos_];
  pos_ += 3;
  return v;
}

uint32_t ByteReader::u32be() {
  if (!need(4)) return 0;
  uint32_t v = 0;
  // Shifts in one byte at a time, most significant first.
  for (int i = 0; i < 4; ++i) v = v << 8 | data_[pos_ + i];
  pos_ += 4;
  return v;
}

uint32_t ByteReader::u32le() {
  if (!need(4)) return 0;
  uint32_t v = 0;
  // Walks from the last byte down, so the first byte ends up lowest.
  for (int i = 3; i >= 0; --i) v = v << 8 | data_[pos_ + i];
  pos_ += 4;
  return v;
}

uint64_t ByteReader::u64be() {
  if (!need(8)) return 0;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | data_[pos_ + i];
  pos_ += 8;
  return v;
}

uint64_t ByteReader::u64le() {
  if (!need(8)) return 0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | data_[pos_ + i];
  pos_ += 8;
  return v;
}

// Each byte carries 7 bits: 00 00 02 01 give 2*128 + 1 = 257. A byte with its top bit set marks
// the reader failed and leaves the position where it was.
uint32_t ByteReader::syncsafe32() {
  if (!need(4)) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = data_[pos_ + i];
    if (b & 0x80) {
      ok_ = false;
      return 0;
    }
    v = v << 7 | b;
  }
  pos_ += 4;
  return v;
}

// The span points into the reader's data, so it is valid only while that data lives.
std::span<const uint8_t> ByteReader::bytes(size_t n) {
  if (!need(n)) return {};
  std::span<const uint8_t> s(data_ + pos_, n);
  pos_ += n;
  return s;
}

// A failed read gives an empty string.
std::string ByteReader::str(size_t n) {
  auto b = bytes(n);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Consumes the tag only on an exact match; a mismatch or a short buffer leaves position and state
// alone.
bool ByteReader::expect(std::string_view tag) {
  if (!peekEquals(tag)) return false;
  pos_ += tag.size();
  return true;
}

// Unlike the reads, peeking is const and never marks the reader failed.
std::span<const uint8_t> ByteReader::peek(size_t n) const {
  if (!has(n)) return {};
  return {data_ + pos_, n};
}

bool ByteReader::peekEquals(std::string_view tag) const {
  return has(tag.size()) && std::memcmp(data_ + pos_, tag.data(), tag.size()) == 0;
}

// Too few bytes give a default reader already marked failed, and this reader does not move.
ByteReader ByteReader::sub(size_t n) {
  if (!need(n)) {
    ByteReader bad;
    bad.ok_ = false;
    return bad;
  }
  ByteReader child(data_ + pos_, n);
  pos_ += n;
  return child;
}

// Takes everything left, leaving this reader at its end.
ByteReader ByteReader::rest() { return sub(remaining()); }

bool ByteReader::skip(size_t n) {
  if (!need(n)) return false;
  pos_ += n;
  return true;
}

// Seeking to exactly the end (pos == size) is allowed; a failed reader cannot seek, and a position
// past the end marks it failed.
bool ByteReader::seek(size_t pos) {
  if (!ok_ || pos > size_) {
    ok_ = false;
    return false;
  }
  pos_ = pos;
  return true;
}

ByteWriter& ByteWriter::u8(uint8_t v) {
  out_.push_back(v);
  return *this;
}
ByteWriter& ByteWriter::u16be(uint16_t v) {
  out_.push_back(uint8_t(v >> 8));
  out_.push_back(uint8_t(v));
  return *this;
}
ByteWriter& ByteWriter::u16le(uint16_t v) {
  out_.push_back(uint8_t(v));
  out_.push_back(uint8_t(v >> 8));
  return *this;
}
ByteWriter& ByteWriter::u24be(uint32_t v) {
  for (int s = 16; s >= 0; s -= 8) out_.push_back(uint8_t(v >> s));
  return *this;
}
ByteWriter& ByteWriter::u32be(uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out_.push_back(uint8_t(v >> s));
  return *this;
}
ByteWriter& ByteWriter::u32le(uint32_t v) {
  for (int s = 0; s <= 24; s += 8) out_.push_back(uint8_t(v >> s));
  return *this;
}
ByteWriter& ByteWriter::u64be(uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out_.push_back(uint8_t(v >> s));
  return *this;
}
ByteWriter& ByteWriter::u64le(uint64_t v) {
  for (int s = 0; s <= 56; s += 8) out_.push_back(uint8_t(v >> s));
  return *this;
}
ByteWriter& ByteWriter::syncsafe32(uint32_t v) {
  // Writes the low 28 bits as four 7-bit groups, the inverse of syncsafe32 above; higher bits are
  // dropped.
  for (int s = 21; s >= 0; s -= 7) out_.push_back(uint8_t((v >> s) & 0x7F));
  return *this;
}
ByteWriter& ByteWriter::append(std::span<const uint8_t> b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}
ByteWriter& ByteWriter::append(std::string_view s) {
  out_.insert(out_.end(), s.begin(), s.end());
  return *this;
}
ByteWriter& ByteWriter::zeros(size_t n) {
  out_.insert(out_.end(), n, 0);
  return *this;
}
// Overwrites four bytes already appended; an offset whose four bytes do not fit leaves the buffer
// unchanged.
void ByteWriter::putU32be(size_t at, uint32_t v) {
  if (at + 4 > out_.size()) return;
  for (int i = 0; i < 4; ++i) out_[at + i] = uint8_t(v >> (24 - 8 * i));
}
void ByteWriter::putU32le(size_t at, uint32_t v) {
  if (at + 4 > out_.size()) return;
  for (int i = 0; i < 4; ++i) out_[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace bexo
