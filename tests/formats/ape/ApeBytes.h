/*
 * Builds the byte images that the APE tests load and save. ApeTagBytes encodes the items through
 * ApeItemsBytes and wraps them in 32-byte blocks: an optional header before and a footer after,
 * whose size field counts items plus footer but not header. The override fields of ApeTagSpec let
 * a test write damaged values into those blocks. Cat joins parts in order, so tests can place
 * audio, tag, Lyrics3 and ID3v1 bytes in any arrangement.
 */
#pragma once
// Byte builders for APE tags, Lyrics3 v2 blocks and ID3v1 tags used by the APE tests.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteReader.h"

namespace bexo::test {

struct ApeItem {
  std::string key;
  std::string value;
  uint32_t flags = 0;  // read-only bit 0, type in bits 1-2
};

struct ApeTagSpec {
  std::vector<ApeItem> items;
  uint32_t version = 2000;
  bool header = true;
  // Overrides for damaged tags; -1 keeps the computed value.
  int64_t footerSize = -1;
  int64_t headerSize = -1;
  int64_t count = -1;
  // Sets the footer's header flag while no header is written.
  bool headerFlagWithoutHeader = false;
};

// Makes no check on the key, so tests can build empty, overlong or non-ASCII keys.
inline std::vector<uint8_t> ApeItemsBytes(const std::vector<ApeItem>& items) {
  ByteWriter w;
  for (const auto& it : items) w.u32le(uint32_t(it.value.size())).u32le(it.flags).append(it.key).u8(0).append(it.value);
  return w.bytes();
}

inline std::vector<uint8_t> ApeTagBytes(const ApeTagSpec& s) {
  std::vector<uint8_t> body = ApeItemsBytes(s.items);
  uint32_t size = uint32_t(body.size() + 32);
  uint32_t count = s.count >= 0 ? uint32_t(s.count) : uint32_t(s.items.size());
  bool flagHeader = s.header || s.headerFlagWithoutHeader;
  auto block = [&](uint32_t sz, uint32_t flags) {
    ByteWriter w;
    // Each block is 8 + 4 × 4 + 8 = 32 bytes.
    w.append("APETAGEX").u32le(s.version).u32le(sz).u32le(count).u32le(flags).zeros(8);
    return w.bytes();
  };
  std::vector<uint8_t> out;
  if (s.header) {
    auto h = block(s.headerSize >= 0 ? uint32_t(s.headerSize) : size, 0xA0000000u);
    out.insert(out.end(), h.begin(), h.end());
  }
  out.insert(out.end(), body.begin(), body.end());
  auto f = block(s.footerSize >= 0 ? uint32_t(s.footerSize) : size, flagHeader ? 0x80000000u : 0);
  out.insert(out.end(), f.begin(), f.end());
  return out;
}

// The title is cut to 30 bytes from offset 3; the other bytes stay zero except the last.
inline std::vector<uint8_t> Id3v1Bytes(const std::string& title = "Old title") {
  std::vector<uint8_t> t(128, 0);
  t[0] = 'T', t[1] = 'A', t[2] = 'G';
  for (size_t i = 0; i < title.size() && i < 30; ++i) t[3 + i] = uint8_t(title[i]);
  t[127] = 12;
  return t;
}

// For "Some words" the fields are 28 bytes and the block with "LYRICSBEGIN" is 39, so
// "000039LYRICS200" closes it: 54 bytes in all.
inline std::vector<uint8_t> Lyrics3Bytes(const std::string& lyrics = "Some words") {
  std::string fields = "IND0000210LYR" + std::string(5 - std::to_string(lyrics.size()).size(), '0') +
                       std::to_string(lyrics.size()) + lyrics;
  std::string block = "LYRICSBEGIN" + fields;
  std::string size = std::to_string(block.size());
  block += std::string(6 - size.size(), '0') + size + "LYRICS200";
  return {block.begin(), block.end()};
}

// Bytes that stand for audio: never contain a tag signature.
inline std::vector<uint8_t> AudioBytes(size_t n = 700) {
  std::vector<uint8_t> a(n);
  // Every byte lies between 0x80 and 0xBC, so no ASCII signature such as "APETAGEX", "TAG" or
  // "LYRICS" can occur.
  for (size_t i = 0; i < n; ++i) a[i] = uint8_t(0x80 + (i * 7) % 61);
  return a;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string JpegBytes() { return std::string("\xFF\xD8\xFF\xE0", 4) + "fake jpeg body" + std::string("\xFF\xD9", 2); }
inline std::string PngBytes() { return std::string("\x89PNG\r\n\x1A\n", 8) + "fake png body"; }

}  // namespace bexo::test
