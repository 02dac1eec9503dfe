// The Ogg page layer over arbitrary bytes: page walk, header packets, last granule position.
#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/ogg/OggDetect.h"
#include "formats/ogg/OggPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  bexo::DetectOggFormat(s, 0);
  int64_t pos = 0;
  bexo::TOggPage page;
  std::vector<uint8_t> body;
  // Walks the stream page by page from offset 0 and stops at the first place ReadOggPage refuses.
  while (bexo::ReadOggPage(s, pos, page, &body)) {
    std::vector<uint8_t> whole;
    bexo::ReadWholeOggPage(s, page, whole);
    // Moves pos past the whole page just read, so each pass starts at the following page.
    pos += page.TotalSize();
  }
  bexo::TOggPage first;
  // The predicate accepts every packet, so the first stream found from offset 0 fills first and
  // body.
  if (bexo::FindOggStream(s, 0, [](std::span<const uint8_t>) { return true; }, first, body)) {
    bexo::TOggHeaders h;
    bexo::ReadOggHeaders(s, first, [](const auto& p) { return p.size() >= 3; }, h, 1 << 20);
    // Looks for the last granule position of the stream that FindOggStream picked, by its serial.
    bexo::LastOggGranule(s, first.Serial, 0);
  }
  return 0;
}
