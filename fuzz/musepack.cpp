// Feeds arbitrary bytes to the Musepack header reader, with and without a leading tag size.
#include <cstddef>
#include <cstdint>

#include "formats/wavpack/WavPackFile.h"
#include "formats/common/FileKind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  bexo::TMusePackAttributes a;
  int64_t leading = size > 0 ? data[0] : 0;
  for (int64_t lead : {int64_t(0), leading}) {
    if (a.ReadFromStream(s, lead, 128)) {
      a.Ratio();
      a.Profile();
      a.ChannelMode();
      a.Corrupted();
      a.StreamStreamVersionString();
    }
  }
  bexo::LooksLikeMusepack(s, bexo::LeadingID3v2Size(s));
  return 0;
}
