// Feeds arbitrary bytes to the WavPack header reader.
#include <cstddef>
#include <cstdint>

#include "formats/wavpack/WavPackFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  bexo::TWAVPackAttributes a;
  if (a.ReadFromStream(s, int64_t(size / 3))) {
    a.Ratio();
    a.ChannelMode();
  }
  return 0;
}
