// WAV/RF64 format and ds64 chunks, AIFF/AIFC COMM and SSND chunks.
#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/id3v2/StreamAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  int64_t tagEnd = bexo::LeadingID3v2Size(s);
  bexo::TStreamAttributes a;
  for (bexo::TFileKind k : {bexo::fkWAV, bexo::fkRF64, bexo::fkAIFF, bexo::fkAIFC})
    bexo::ReadStreamAttributes(s, k, tagEnd, a);
  return 0;
}
