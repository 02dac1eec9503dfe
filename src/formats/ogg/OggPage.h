#pragma once
// The Ogg page layer: reading pages and the header packets of one logical stream, splitting new
// header packets into pages, predicting their size, and the page checksum.
//
// A page: "OggS", version, flags (1 continued, 2 first page of a stream, 4 last page), 64-bit
// granule position, serial number, sequence number, CRC, segment count, lacing values, payload.
// All integers little-endian.

#include <cstdint>
#include <span>
#include <vector>

#include "core/Stream.h"

namespace bexo {

// CRC of the Ogg standard: polynomial 0x04C11DB7, not reflected, initial value 0, no final xor.
uint32_t OggCrc(std::span<const uint8_t> bytes, uint32_t crc = 0);

constexpr uint8_t kOggContinued = 0x01;
constexpr uint8_t kOggFirst = 0x02;
constexpr uint8_t kOggLast = 0x04;
constexpr int64_t kOggMaxPageSize = 27 + 255 + 255 * 255;  // 65307

struct TOggPage {
  int64_t Offset = 0;  // where the page starts in the stream
  uint8_t Version = 0;
  uint8_t Flags = 0;
  uint64_t Granule = 0;
  uint32_t Serial = 0;
  uint32_t Sequence = 0;
  uint32_t Checksum = 0;
  std::vector<uint8_t> Lacing;
  int64_t PayloadSize = 0;
  int64_t HeaderSize() const { return 27 + int64_t(Lacing.size()); }
  int64_t TotalSize() const { return HeaderSize() + PayloadSize; }
};

// Reads the page header at `offset`. False when there is no "OggS" there or the page does not lie
// wholly inside the stream (a page cut short at the end). With `payload`, the payload is read too.
bool ReadOggPage(TStream& s, int64_t offset, TOggPage& page, std::vector<uint8_t>* payload = nullptr);
// The whole page's bytes; true when they arrived and the stored CRC matches.
bool ReadWholeOggPage(TStream& s, const TOggPage& page, std::vector<uint8_t>& bytes);
// Sets sequence number and CRC of a whole page held in memory.
void SetOggPageSequence(std::vector<uint8_t>& page, uint32_t sequence);
// True when the CRC stored in the page's bytes is right.
bool OggPageCrcOk(std::span<const uint8_t> page);

// The header packets of one logical stream as found in a file.
struct TOggHeaders {
  uint32_t Serial = 0;
  uint8_t Version = 0;
  std::vector<std::vector<uint8_t>> Packets;  // the complete header packets, in order
  TOggPage FirstPage;                         // the page holding the identification packet
  bool FirstPageAlone = false;                // it holds that one packet and nothing else
  // The pages after the first page, up to the one where the last header packet ends.
  int64_t RegionStart = 0, RegionEnd = 0;
  int OwnPageCount = 0;  // pages of this stream in the region
  // Pages of other streams lying in the region, in order (offset, length).
  std::vector<std::pair<int64_t, int64_t>> ForeignPages;
  // What followed the last header packet on its page: lacing values and bytes of audio packets.
  std::vector<uint8_t> TrailingLacing;
  std::vector<uint8_t> TrailingBytes;
  uint64_t LastPageGranule = 0;
  uint8_t LastPageFlags = 0;
  uint32_t LastHeaderSequence = 0;  // sequence number of the page where the headers end
};

// Finds the first page at `start` whose first packet satisfies `isWanted` among the first pages
// of the streams (beginning-of-stream pages), passing over other streams. False when none.
template <class Pred>
bool FindOggStream(TStream& s, int64_t start, Pred isWanted, TOggPage& found, std::vector<uint8_t>& payload);

// Reads header packets of `headers.Serial` starting with the page `first`, until `done(packets)`
// says the last header packet has ended. Every packet is capped at `maxPacket` bytes.
// Returns 0, or 7 when the stream ends or breaks before the headers are complete.
template <class Done>
int ReadOggHeaders(TStream& s, const TOggPage& first, Done done, TOggHeaders& headers,
                   int64_t maxPacket = int64_t(64) << 20);

// Page layout of new header packets.
enum class TOggPaging {
  Single,  // one packet: full pages of 17 segments (4335 bytes) while 4336 or more bytes remain
  Pair,    // comment and setup: the comment's pages as Single, then the comment's end and the setup
           // share a page of up to 255 lacing values; a setup too long for it continues on pages of
           // 255 lacing values
};

struct TOggPagePlan {
  int Segments = 0;
  int64_t Payload = 0;
  bool Continued = false;
  bool PacketEnds = false;  // some packet ends on this page
};

// The pages `lengths` (one packet, or comment and setup for Pair) take.
std::vector<TOggPagePlan> PlanOggPages(const std::vector<int64_t>& lengths, TOggPaging paging);
// Bytes the pages of PlanOggPages take.
int64_t OggPagedSize(const std::vector<int64_t>& lengths, TOggPaging paging);
// Writes the packets as pages of `serial`, numbered from `sequence`. Pages on which no packet
// ends carry granule position -1, the others 0. Returns the number of pages appended to `out`.
int WriteOggPages(const std::vector<std::span<const uint8_t>>& packets, TOggPaging paging, uint8_t version,
                  uint32_t serial, uint32_t sequence, std::vector<uint8_t>& out);
// Assembles one page with a fresh CRC.
std::vector<uint8_t> BuildOggPage(uint8_t version, uint8_t flags, uint64_t granule, uint32_t serial,
                                  uint32_t sequence, std::span<const uint8_t> lacing,
                                  std::span<const uint8_t> payload);

// The granule position of the last page of `serial` whose CRC checks, searched back from the end
// of the stream (at least one largest page's length), or -1.
int64_t LastOggGranule(TStream& s, uint32_t serial, int64_t notBefore);

// True when `pos` lies inside a page: the nearest one before it that is whole with a CRC that
// checks. What looks like an appended tag there (a "TAG" 128 bytes before the end, an APEv2 tag) is
// the stream's own data.
bool InsideOggPage(TStream& s, int64_t pos);

// ---- template definitions ----

template <class Pred>
bool FindOggStream(TStream& s, int64_t start, Pred isWanted, TOggPage& found, std::vector<uint8_t>& payload) {
  int64_t pos = start;
  for (int n = 0; n < 64; ++n) {
    TOggPage page;
    std::vector<uint8_t> body;
    if (!ReadOggPage(s, pos, page, &body)) return false;
    if (!(page.Flags & kOggFirst)) return false;  // past the first pages of the streams
    if (isWanted(std::span<const uint8_t>(body))) {
      found = page;
      payload = std::move(body);
      return true;
    }
    pos += page.TotalSize();
  }
  return false;
}

template <class Done>
int ReadOggHeaders(TStream& s, const TOggPage& first, Done done, TOggHeaders& h, int64_t maxPacket) {
  h.Serial = first.Serial;
  h.Version = first.Version;
  h.FirstPage = first;
  h.Packets.clear();
  h.ForeignPages.clear();
  h.OwnPageCount = 0;
  std::vector<uint8_t> current;
  bool inPacket = false;
  int64_t pos = first.Offset;
  bool firstPage = true;
  // Pages of one stream are bounded by the file; the loop always moves forward.
  while (true) {
    TOggPage page;
    std::vector<uint8_t> body;
    if (!ReadOggPage(s, pos, page, &body)) return 7;
    if (page.Serial != h.Serial) {
      if (h.OwnPageCount > 0) h.ForeignPages.emplace_back(pos, page.TotalSize());
      pos += page.TotalSize();
      continue;
    }
    if (!firstPage) ++h.OwnPageCount;
    if (!firstPage && h.OwnPageCount == 1) h.RegionStart = page.Offset;
    if ((page.Flags & kOggContinued) != 0 && !inPacket) return 7;
    if ((page.Flags & kOggContinued) == 0 && inPacket) return 7;
    size_t at = 0;
    bool finished = false;
    for (size_t i = 0; i < page.Lacing.size(); ++i) {
      uint8_t l = page.Lacing[i];
      current.insert(current.end(), body.begin() + at, body.begin() + at + l);
      at += l;
      if (int64_t(current.size()) > maxPacket) return 7;
      inPacket = true;
      if (l < 255) {
        h.Packets.push_back(std::move(current));
        current.clear();
        inPacket = false;
        if (done(h.Packets)) {
          finished = true;
          h.TrailingLacing.assign(page.Lacing.begin() + i + 1, page.Lacing.end());
          h.TrailingBytes.assign(body.begin() + at, body.end());
          break;
        }
      }
    }
    if (firstPage) {
      h.FirstPageAlone = h.Packets.size() == 1 && !inPacket && at == body.size() && !finished;
      if (finished) {  // every header packet on the first page: the region is empty
        h.FirstPageAlone = h.Packets.size() == 1 && h.TrailingLacing.empty();
        h.RegionStart = h.RegionEnd = page.Offset + page.TotalSize();
        h.LastPageGranule = page.Granule;
        h.LastPageFlags = page.Flags;
        h.LastHeaderSequence = page.Sequence;
        return 0;
      }
      firstPage = false;
      h.RegionStart = page.Offset + page.TotalSize();
    }
    pos = page.Offset + page.TotalSize();
    if (finished) {
      h.RegionEnd = pos;
      h.LastPageGranule = page.Granule;
      h.LastPageFlags = page.Flags;
      h.LastHeaderSequence = page.Sequence;
      return 0;
    }
    if (page.Flags & kOggLast) return 7;
  }
}

}  // namespace bexo
