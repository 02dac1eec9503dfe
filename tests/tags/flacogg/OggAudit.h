#pragma once
// Test helpers: checks every Ogg page of a file and collects each stream's packets.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/Stream.h"
#include "formats/ogg/OggPage.h"

namespace bexo::test {

struct TOggAudit {
  bool allPagesOk = true;       // CRC right and sequence numbers consecutive in each stream
  int64_t pagedBytes = 0;       // bytes covered by whole pages from the start
  std::map<uint32_t, std::vector<std::vector<uint8_t>>> packets;
};

inline TOggAudit AuditOgg(const std::vector<uint8_t>& bytes, int64_t start = 0) {
  TOggAudit a;
  TMemoryStream s(bytes);
  std::map<uint32_t, uint32_t> next;
  std::map<uint32_t, std::vector<uint8_t>> current;
  int64_t pos = start;
  TOggPage page;
  std::vector<uint8_t> body;
  while (ReadOggPage(s, pos, page, &body)) {
    std::vector<uint8_t> whole;
    if (!ReadWholeOggPage(s, page, whole)) a.allPagesOk = false;
    if (next.count(page.Serial) && next[page.Serial] != page.Sequence) a.allPagesOk = false;
    next[page.Serial] = page.Sequence + 1;
    size_t at = 0;
    auto& cur = current[page.Serial];
    for (uint8_t l : page.Lacing) {
      cur.insert(cur.end(), body.begin() + long(at), body.begin() + long(at + l));
      at += l;
      if (l < 255) {
        a.packets[page.Serial].push_back(std::move(cur));
        cur.clear();
      }
    }
    pos += page.TotalSize();
  }
  a.pagedBytes = pos;
  return a;
}

// The packets after a stream's header packets.
inline std::vector<std::vector<uint8_t>> AudioPackets(const std::vector<std::vector<uint8_t>>& packets) {
  size_t headers = 0;
  if (!packets.empty()) {
    const auto& p = packets[0];
    auto starts = [&](const char* m, size_t n) { return p.size() >= n && std::memcmp(p.data(), m, n) == 0; };
    if (starts("\x7F" "FLAC", 5)) {
      headers = 1;
      while (headers < packets.size() && !packets[headers].empty() && packets[headers][0] != 0xFF) ++headers;
    } else if (starts("\x01vorbis", 7) || starts("\x80theora", 7)) {
      headers = 3;
    } else if (starts("OpusHead", 8)) {
      headers = 2;
    }
  }
  headers = std::min(headers, packets.size());
  return {packets.begin() + long(headers), packets.end()};
}

}  // namespace bexo::test
