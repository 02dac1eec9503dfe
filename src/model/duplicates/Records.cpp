/*
 * Converts TCloneRecord and TNodeItems to and from their fixed byte layout, and formats byte
 * counts for display. Encoding starts from a zeroed array and writes each field at its offset with
 * PutString or PutInt; decoding reads the same offsets with GetString and GetInt, which stay
 * within each field.
 */
#include "model/duplicates/Records.h"

#include <algorithm>
#include <cstring>

#include "core/Text.h"

namespace bexo::model::dups {

namespace {

// A string field of `max` characters takes max + 1 bytes.
template <size_t N>
void PutString(std::array<uint8_t, N>& out, size_t offset, size_t max, const std::string& value) {
  // Valid UTF-8 is cut on a character boundary; other bytes are cut at exactly max bytes.
  std::string cut = text::IsValidUtf8(value) ? text::TruncateUtf8(value, max) : value.substr(0, std::min(max, value.size()));
  // The length byte sits first, so a field of max characters takes max + 1 bytes: Size at 256
  // holds 1 + 50 bytes and FileType follows at 307.
  out[offset] = uint8_t(cut.size());
  std::memcpy(out.data() + offset + 1, cut.data(), cut.size());
}

template <size_t N>
void PutInt(std::array<uint8_t, N>& out, size_t offset, int32_t v) {
  // Least significant byte first; -1 becomes FF FF FF FF.
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out[offset + size_t(i)] = uint8_t(u >> (8 * i));
}

std::string GetString(std::span<const uint8_t> in, size_t offset, size_t max) {
  // A length byte larger than the field is clamped: 200 in the 50-character Size field reads 50
  // bytes.
  const size_t len = std::min<size_t>(in[offset], max);
  return std::string(reinterpret_cast<const char*>(in.data() + offset + 1), len);
}

int32_t GetInt(std::span<const uint8_t> in, size_t offset) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(in[offset + size_t(i)]) << (8 * i);
  return int32_t(u);
}

}  // namespace

std::array<uint8_t, kCloneRecordSize> EncodeCloneRecord(const TCloneRecord& r) {
  // The zeroed array leaves every byte past a string's length as zero.
  std::array<uint8_t, kCloneRecordSize> out{};
  PutString(out, 0, 255, r.Name);
  PutString(out, 256, 50, r.Size);
  PutString(out, 307, 75, r.FileType);
  PutString(out, 383, 50, r.DateModified);
  PutInt(out, 436, r.ImageIndex);
  PutInt(out, 440, r.ColorId);
  PutInt(out, 444, r.GroupID);
  PutInt(out, 448, r.IDX_LISTB);
  PutInt(out, 452, r.ID);
  PutInt(out, 456, r.ID2);
  PutString(out, 460, 255, r.MD5);
  return out;
}

std::array<uint8_t, kNodeItemsSize> EncodeNodeItems(const TNodeItems& r) {
  std::array<uint8_t, kNodeItemsSize> out{};
  PutString(out, 0, 255, r.Name);
  PutString(out, 256, 255, r.lName);
  PutString(out, 512, 20, r.Size);
  PutInt(out, 536, r.ImageIndex);
  PutString(out, 540, 40, r.StaticText);
  return out;
}

TCloneRecord DecodeCloneRecord(std::span<const uint8_t, kCloneRecordSize> in) {
  TCloneRecord r;
  r.Name = GetString(in, 0, 255);
  r.Size = GetString(in, 256, 50);
  r.FileType = GetString(in, 307, 75);
  r.DateModified = GetString(in, 383, 50);
  r.ImageIndex = GetInt(in, 436);
  r.ColorId = GetInt(in, 440);
  r.GroupID = GetInt(in, 444);
  r.IDX_LISTB = GetInt(in, 448);
  r.ID = GetInt(in, 452);
  r.ID2 = GetInt(in, 456);
  r.MD5 = GetString(in, 460, 255);
  return r;
}

TNodeItems DecodeNodeItems(std::span<const uint8_t, kNodeItemsSize> in) {
  TNodeItems r;
  r.Name = GetString(in, 0, 255);
  r.lName = GetString(in, 256, 255);
  r.Size = GetString(in, 512, 20);
  r.ImageIndex = GetInt(in, 536);
  r.StaticText = GetString(in, 540, 40);
  return r;
}

std::string DisplaySize(int64_t bytes) {
  if (bytes < 0) bytes = 0;
  // Bytes round up to whole KB: 1025 bytes is 2 KB, and 0 or a negative count shows "0 KB"; 150000
  // KB shows as "146 MB".
  const int64_t k = bytes / 1024 + (bytes % 1024 ? 1 : 0);
  if (k < 100000) return std::to_string(k) + " KB";
  if (k < 1048576) return std::to_string(k / 1024) + " MB";
  return std::to_string(k / 1048576) + " GB";
}

}  // namespace bexo::model::dups
