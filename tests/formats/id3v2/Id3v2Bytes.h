/*
 * Builds ID3v2 test data byte by byte: integers in both byte orders, syncsafe sizes, frames in the
 * 2.2, 2.3 and 2.4 layouts, whole tags with optional padding and footer, and audio-like filler.
 * Tests join these parts with Cat into a full file image, and LoadBytes parses that image through
 * a memory stream.
 */
#pragma once
// Builders for ID3v2 tags and containers byte by byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Stream.h"
#include "formats/id3v2/ID3v2Tag.h"

namespace bexo::test {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Each byte carries seven bits with its top bit clear, so only 28 bits survive: 200 becomes 00 00
// 01 48.
inline Bytes Syncsafe(uint32_t v) {
  return {uint8_t((v >> 21) & 0x7F), uint8_t((v >> 14) & 0x7F), uint8_t((v >> 7) & 0x7F), uint8_t(v & 0x7F)};
}
inline Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes LE64(uint64_t v) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}
inline Bytes BE64(uint64_t v) {
  Bytes b;
  for (int i = 7; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

inline Bytes Frame22(const std::string& id, const Bytes& data) {
  // A 2.2 frame has a 3-character ID and a 3-byte big-endian size, with no flags.
  return Cat({B(id), {uint8_t(data.size() >> 16), uint8_t(data.size() >> 8), uint8_t(data.size())}, data});
}
inline Bytes Frame23(const std::string& id, const Bytes& data, uint16_t flags = 0) {
  return Cat({B(id), BE32(uint32_t(data.size())), {uint8_t(flags >> 8), uint8_t(flags)}, data});
}
inline Bytes Frame24(const std::string& id, const Bytes& data, uint16_t flags = 0) {
  // It is the same layout as 2.3, but the size is syncsafe.
  return Cat({B(id), Syncsafe(uint32_t(data.size())), {uint8_t(flags >> 8), uint8_t(flags)}, data});
}
// A latin-1 text frame body.
inline Bytes Latin(const std::string& s) { return Cat({{0}, B(s)}); }

inline Bytes Tag(int version, uint8_t flags, const Bytes& body, size_t padding = 0, bool footer = false) {
  Bytes b = body;
  b.insert(b.end(), padding, 0);
  // The size counts body plus padding, never the 10-byte header or the footer.
  Bytes out = Cat({B("ID3"), {uint8_t(version), 0, flags}, Syncsafe(uint32_t(b.size())), b});
  // The footer repeats the header under "3DI".
  if (footer) out = Cat({out, B("3DI"), {uint8_t(version), 0, flags}, Syncsafe(uint32_t(b.size()))});
  return out;
}

// Something that stands for audio: never a tag, never padding.
inline Bytes Audio(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  // The values run from 0x11 to 0xD8, so they are never zero and never 0xFF.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x11 + (i * 7 + seed) % 200);
  return b;
}

inline int LoadBytes(TID3v2Tag& tag, const Bytes& file) {
  TMemoryStream ms(file);
  return tag.LoadFromStream(ms);
}

}  // namespace bexo::test
