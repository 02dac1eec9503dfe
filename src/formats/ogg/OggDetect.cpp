/*
 * Walks consecutive Ogg pages from a start offset while they carry the first-page flag, and names
 * the codec from the first bytes of each page's body. A page without the flag, a failed read or a
 * missing "OggS" ends the search with Unknown, as does running through 16 pages.
 */
#include "formats/ogg/OggDetect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ByteReader.h"

namespace bexo {

TOggFormat DetectOggFormat(TStream& s, int64_t start) {
  int64_t pos = start;
  int64_t size = s.Size();
  // Beginning-of-stream pages come first in a file; look at a bounded number of them.
  for (int page = 0; page < 16 && pos + 27 <= size; ++page) {
    std::vector<uint8_t> hdr;
    if (!s.ReadAt(pos, 27, hdr)) break;
    ByteReader r(hdr);
    if (!r.expect("OggS")) break;
    r.u8();                       // version
    uint8_t flags = r.u8();
    r.skip(8 + 4 + 4 + 4);        // granule, serial, sequence, CRC
    uint8_t segments = r.u8();
    std::vector<uint8_t> lacing;
    if (segments > 0 && !s.ReadAt(pos + 27, segments, lacing)) break;
    int64_t body = 0;
    for (uint8_t l : lacing) body += l;
    if (!(flags & 0x02)) break;   // past the beginning-of-stream pages
    std::vector<uint8_t> first;
    // Sixteen bytes cover the longest tag compared (eight); a body shorter than a tag fails that
    // tag's comparison.
    if (body > 0) first = s.ReadUpTo(pos + 27 + segments, size_t(std::min<int64_t>(body, 16)));
    auto starts = [&](const char* tag, size_t n) { return first.size() >= n && std::memcmp(first.data(), tag, n) == 0; };
    if (starts("\x01vorbis", 7)) return TOggFormat::Vorbis;
    if (starts("OpusHead", 8)) return TOggFormat::Opus;
    if (starts("\x80theora", 7)) return TOggFormat::Theora;
    if (starts("\x7F" "FLAC", 5)) return TOggFormat::Flac;
    // The next page starts after the 27-byte header, one lacing byte per segment and the body.
    pos += 27 + segments + body;
  }
  return TOggFormat::Unknown;
}

}  // namespace bexo
