/*
 * Reads, checks, builds and renumbers Ogg pages, and plans how new header packets split into
 * pages. Reading and the backward scanners parse headers through ParsePageHeader and verify pages
 * with OggPageCrcOk, which sums the page with the stored checksum field taken as zero.
 * BuildOggPage and SetOggPageSequence write that field last for the same reason. WriteOggPages
 * turns packets into one lacing sequence and slices it by the plan from PlanOggPages, whose sizes
 * OggPagedSize adds up.
 */
#include "formats/ogg/OggPage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/ByteReader.h"

namespace bexo {

namespace {

// Table for the MSB-first CRC: entry i is i moved to the top byte and run through eight
// shift-and-xor steps.
struct TOggCrcTable {
  std::array<uint32_t, 256> v{};
  TOggCrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
      v[i] = r;
    }
  }
};
const TOggCrcTable kCrcTable;

void PutU32le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

bool ParsePageHeader(std::span<const uint8_t> bytes, TOggPage& page) {
  ByteReader r(bytes);
  if (!r.expect("OggS")) return false;
  page.Version = r.u8();
  page.Flags = r.u8();
  page.Granule = r.u64le();
  page.Serial = r.u32le();
  page.Sequence = r.u32le();
  page.Checksum = r.u32le();
  uint8_t segments = r.u8();
  auto lacing = r.bytes(segments);
  // The reader is checked once after all reads; a span shorter than the header or its lacing fails
  // here.
  if (!r) return false;
  page.Lacing.assign(lacing.begin(), lacing.end());
  page.PayloadSize = 0;
  for (uint8_t l : page.Lacing) page.PayloadSize += l;
  return true;
}

}  // namespace

uint32_t OggCrc(std::span<const uint8_t> bytes, uint32_t crc) {
  for (uint8_t b : bytes) crc = (crc << 8) ^ kCrcTable.v[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

bool ReadOggPage(TStream& s, int64_t offset, TOggPage& page, std::vector<uint8_t>* payload) {
  int64_t size = s.Size();
  if (offset < 0 || size < 0 || offset + 27 > size) return false;
  std::vector<uint8_t> head;
  if (!s.ReadAt(offset, 27, head)) return false;
  if (std::memcmp(head.data(), "OggS", 4) != 0) return false;
  std::vector<uint8_t> lacing;
  // Byte 26 is the segment count; the lacing values follow the 27 fixed bytes.
  if (head[26] > 0 && !s.ReadAt(offset + 27, head[26], lacing)) return false;
  head.insert(head.end(), lacing.begin(), lacing.end());
  if (!ParsePageHeader(head, page)) return false;
  page.Offset = offset;
  // A page cut short by the end of the stream is refused.
  if (page.TotalSize() > size - offset) return false;
  if (payload) {
    payload->clear();
    if (page.PayloadSize > 0 && !s.ReadAt(offset + page.HeaderSize(), size_t(page.PayloadSize), *payload))
      return false;
  }
  return true;
}

bool ReadWholeOggPage(TStream& s, const TOggPage& page, std::vector<uint8_t>& bytes) {
  if (!s.ReadAt(page.Offset, size_t(page.TotalSize()), bytes)) return false;
  return OggPageCrcOk(bytes);
}

bool OggPageCrcOk(std::span<const uint8_t> page) {
  if (page.size() < 27) return false;
  uint32_t stored = uint32_t(page[22]) | (uint32_t(page[23]) << 8) | (uint32_t(page[24]) << 16) |
                    (uint32_t(page[25]) << 24);
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  // Bytes 22-25 hold the CRC itself, so the sum takes four zero bytes in their place.
  uint32_t crc = OggCrc(page.subspan(0, 22));
  crc = OggCrc(zeros, crc);
  crc = OggCrc(page.subspan(26), crc);
  return crc == stored;
}

void SetOggPageSequence(std::vector<uint8_t>& page, uint32_t sequence) {
  PutU32le(page.data() + 18, sequence);
  // The field is cleared before summing, since the checksum is taken over the page with that field
  // zero.
  PutU32le(page.data() + 22, 0);
  PutU32le(page.data() + 22, OggCrc(page));
}

std::vector<uint8_t> BuildOggPage(uint8_t version, uint8_t flags, uint64_t granule, uint32_t serial,
                                  uint32_t sequence, std::span<const uint8_t> lacing,
                                  std::span<const uint8_t> payload) {
  ByteWriter w;
  w.append(std::string_view("OggS")).u8(version).u8(flags).u64le(granule).u32le(serial).u32le(sequence).u32le(0);
  w.u8(uint8_t(lacing.size())).append(lacing).append(payload);
  auto& b = w.bytes();
  PutU32le(b.data() + 22, OggCrc(b));
  return std::move(b);
}

std::vector<TOggPagePlan> PlanOggPages(const std::vector<int64_t>& lengths, TOggPaging paging) {
  std::vector<TOggPagePlan> plan;
  // One packet needs a lacing value per 255 bytes plus a final one below 255, so r bytes take
  // r/255+1 values. Full pages of 17 values are cut only while 4336 or more bytes remain, because
  // 4335 bytes need 18 values (17 plus a zero) and still fit one page. Example: 10000 gives two
  // 4335-byte pages, then 1330 bytes on 6 segments.
  auto single = [&](int64_t r) {
    bool continued = false;
    while (r >= 4336) {
      plan.push_back({17, 4335, continued, false});
      r -= 4335;
      continued = true;
    }
    plan.push_back({int(r / 255 + 1), r, continued, true});
  };
  // Pair with fewer than two lengths falls back to Single.
  if (paging == TOggPaging::Single || lengths.size() < 2) {
    for (int64_t r : lengths) single(r);
    return plan;
  }
  int64_t c = lengths[0], setup = lengths[1];
  bool continued = false;
  while (c >= 4336) {
    plan.push_back({17, 4335, continued, false});
    c -= 4335;
    continued = true;
  }
  int commentSegs = int(c / 255 + 1);
  int64_t setupSegs = setup / 255 + 1;
  // The setup fills what remains of the comment's last page. Example: comment 300 (2 segments) and
  // setup 70000 (275 segments): 253 segments and 64515 bytes are taken, so that page has 255
  // segments, and 22 segments with 5485 bytes follow on one more page.
  int64_t take = std::min<int64_t>(setupSegs, 255 - commentSegs);
  int64_t takeBytes = take == setupSegs ? setup : take * 255;
  plan.push_back({int(commentSegs + take), c + takeBytes, continued, true});
  int64_t restSegs = setupSegs - take, restBytes = setup - takeBytes;
  while (restSegs > 0) {
    int64_t n = std::min<int64_t>(restSegs, 255);
    int64_t bytes = n == restSegs ? restBytes : n * 255;
    plan.push_back({int(n), bytes, true, n == restSegs});
    restSegs -= n;
    restBytes -= bytes;
  }
  return plan;
}

int64_t OggPagedSize(const std::vector<int64_t>& lengths, TOggPaging paging) {
  int64_t total = 0;
  for (const auto& p : PlanOggPages(lengths, paging)) total += 27 + p.Segments + p.Payload;
  return total;
}

int WriteOggPages(const std::vector<std::span<const uint8_t>>& packets, TOggPaging paging, uint8_t version,
                  uint32_t serial, uint32_t sequence, std::vector<uint8_t>& out) {
  std::vector<int64_t> lengths;
  std::vector<uint8_t> lacing;
  std::vector<uint8_t> bytes;
  for (auto p : packets) {
    lengths.push_back(int64_t(p.size()));
    // Packet lacing: size/255 values of 255, then the remainder, which is 0 when the size is an
    // exact multiple of 255.
    lacing.insert(lacing.end(), p.size() / 255, 255);
    lacing.push_back(uint8_t(p.size() % 255));
    bytes.insert(bytes.end(), p.begin(), p.end());
  }
  auto plan = PlanOggPages(lengths, paging);
  size_t seg = 0;
  size_t at = 0;
  bool continued = false;
  for (const auto& page : plan) {
    std::span<const uint8_t> lace(lacing.data() + seg, size_t(page.Segments));
    int64_t payload = 0;
    bool ends = false;
    for (uint8_t l : lace) {
      payload += l;
      // A lacing value below 255 ends a packet on this page, which decides the granule position
      // below.
      if (l < 255) ends = true;
    }
    auto page_bytes = BuildOggPage(version, continued ? kOggContinued : 0, ends ? 0 : ~uint64_t(0), serial,
                                   sequence++, lace, std::span<const uint8_t>(bytes.data() + at, size_t(payload)));
    out.insert(out.end(), page_bytes.begin(), page_bytes.end());
    // The next page continues a packet when this one ends on a 255.
    continued = lace.back() == 255;
    seg += lace.size();
    at += size_t(payload);
  }
  return int(plan.size());
}

int64_t LastOggGranule(TStream& s, uint32_t serial, int64_t notBefore) {
  int64_t size = s.Size();
  if (size <= 0) return -1;
  // Windows of 256 KiB, then 1, 4, 16 and 64 MiB back from the end, each scanned whole, never
  // reaching below notBefore.
  for (int64_t window = 256 * 1024;; window *= 4) {
    int64_t start = std::max<int64_t>(notBefore, size - window);
    if (start >= size) return -1;
    std::vector<uint8_t> buf = s.ReadUpTo(start, size_t(size - start));
    // Scans backward from the last place a 27-byte header fits, so the first match is the latest
    // page.
    for (int64_t i = int64_t(buf.size()) - 27; i >= 0; --i) {
      if (std::memcmp(buf.data() + i, "OggS", 4) != 0) continue;
      TOggPage page;
      std::span<const uint8_t> rest(buf.data() + i, buf.size() - size_t(i));
      if (!ParsePageHeader(rest, page)) continue;
      if (page.Serial != serial || page.TotalSize() > int64_t(rest.size())) continue;
      // Pages on which no packet ends carry -1 and are passed over.
      if (page.Granule == ~uint64_t(0)) continue;
      if (!OggPageCrcOk(rest.subspan(0, size_t(page.TotalSize())))) continue;
      return int64_t(page.Granule);
    }
    if (start <= notBefore || window >= (int64_t(64) << 20)) return -1;
  }
}

bool InsideOggPage(TStream& s, int64_t pos) {
  int64_t size = s.Size();
  if (pos < 0 || pos >= size) return false;
  // Starting at most one largest page's length minus one before pos, the buffer holds the start of
  // any page containing pos; two largest pages' length leaves room for that page to be whole.
  int64_t start = std::max<int64_t>(0, pos - (kOggMaxPageSize - 1));
  int64_t end = std::min(size, start + 2 * kOggMaxPageSize);
  std::vector<uint8_t> buf = s.ReadUpTo(start, size_t(end - start));
  // The nearest page before `pos` that is one: whole, with a CRC that checks. (A page cut short by
  // the end of the stream cannot be checked, and a save that changes the stream's length would make
  // it whole or cut short by turns: it is not taken.)
  for (int64_t i = std::min<int64_t>(pos - start, int64_t(buf.size()) - 27); i >= 0; --i) {
    if (std::memcmp(buf.data() + i, "OggS", 4) != 0) continue;
    TOggPage page;
    std::span<const uint8_t> rest(buf.data() + i, buf.size() - size_t(i));
    if (!ParsePageHeader(rest, page) || page.TotalSize() > int64_t(rest.size())) continue;
    if (!OggPageCrcOk(rest.subspan(0, size_t(page.TotalSize())))) continue;
    // Only the nearest checked page decides: pos is inside when that page ends after it.
    return start + i + page.TotalSize() > pos;
  }
  return false;
}

}  // namespace bexo
