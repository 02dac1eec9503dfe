#pragma once
// Byte-built WAV and RF64 files for the chunk reader and writer tests.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteReader.h"

namespace bexo::test {

struct Chunk {
  std::string id;
  std::vector<uint8_t> data;
  // Written as the 32-bit size instead of data.size() (RF64 0xFFFFFFFF, lying sizes).
  int64_t sizeField = -1;
  bool pad = true;  // the pad byte after an odd size
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> ChunkBytes(const Chunk& c) {
  ByteWriter w;
  w.append(c.id).u32le(c.sizeField >= 0 ? uint32_t(c.sizeField) : uint32_t(c.data.size())).append(c.data);
  if ((c.data.size() & 1) && c.pad) w.u8(0);
  return w.bytes();
}

// A LIST chunk of type INFO holding the given items.
inline Chunk InfoList(const std::vector<std::pair<std::string, std::string>>& items) {
  ByteWriter w;
  w.append("INFO");
  for (const auto& [id, value] : items) w.append(ChunkBytes({id, Bytes(value)}));
  return {"LIST", w.bytes()};
}

inline Chunk Fmt(uint16_t tag = 1, uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16) {
  ByteWriter w;
  uint16_t align = uint16_t(channels * bits / 8);
  w.u16le(tag).u16le(channels).u32le(rate).u32le(rate * align).u16le(align).u16le(bits);
  return {"fmt ", w.bytes()};
}

inline Chunk Data(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t(seed + i * 7);
  return {"data", d};
}

inline std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks, int64_t riffSizeField = -1) {
  ByteWriter body;
  for (const auto& c : chunks) body.append(ChunkBytes(c));
  ByteWriter w;
  w.append("RIFF").u32le(riffSizeField >= 0 ? uint32_t(riffSizeField) : uint32_t(body.size() + 4)).append("WAVE");
  w.append(body.bytes());
  return w.bytes();
}

// RF64 with a 28-byte ds64; the data chunk's 32-bit size is 0xFFFFFFFF.
inline std::vector<uint8_t> Rf64(std::vector<Chunk> chunks, int64_t ds64DataSize = -1, uint64_t sampleCount = 0) {
  uint64_t dataSize = 0;
  for (auto& c : chunks)
    if (c.id == "data") {
      dataSize = c.data.size();
      c.sizeField = 0xFFFFFFFF;
    }
  ByteWriter body;
  for (const auto& c : chunks) body.append(ChunkBytes(c));
  ByteWriter ds;
  ds.u64le(4 + 36 + body.size()).u64le(ds64DataSize >= 0 ? uint64_t(ds64DataSize) : dataSize).u64le(sampleCount).u32le(0);
  ByteWriter w;
  w.append("RF64").u32le(0xFFFFFFFF).append("WAVE").append(ChunkBytes({"ds64", ds.bytes()})).append(body.bytes());
  return w.bytes();
}

struct ParsedChunk {
  std::string id;
  uint64_t offset;
  uint32_t size;
};

// The top-level chunks of a RIFF/RF64 file, walked naively; for checks in tests.
inline std::vector<ParsedChunk> ListChunks(const std::vector<uint8_t>& file) {
  std::vector<ParsedChunk> out;
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    ByteReader r(file.data() + pos, 8);
    std::string id = r.str(4);
    uint32_t size = r.u32le();
    out.push_back({id, pos, size});
    uint64_t len = size;
    if (id == "data" && size == 0xFFFFFFFF) {
      ByteReader ds(file.data() + 20, 28);
      ds.skip(8);
      len = ds.u64le();
    }
    pos += 8 + len + (len & 1);
  }
  return out;
}

inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline uint64_t U64At(const std::vector<uint8_t>& b, size_t at) {
  return uint64_t(U32At(b, at)) | uint64_t(U32At(b, at + 4)) << 32;
}

}  // namespace bexo::test
