// MPEG frame search, Xing/Info/VBRI and encoder block, trailing ID3v1/Lyrics3/APEv2 sizes.
#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/id3v2/StreamAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  bexo::TStreamAttributes a;
  bexo::TStreamAttributeOptions opt;
  // The MPEG frame search is limited to 8192 bytes.
  opt.MPEGSearchLength = 8192;
  bexo::ReadStreamAttributes(s, bexo::fkMPEG, bexo::LeadingID3v2Size(s), a, opt);
  (void)bexo::FramePlayTime(a);
  // A second read with kind fkUnknown takes the first input byte as the tag end, or 0 for empty
  // input. A leading byte 5, for example, gives offset 5.
  bexo::ReadStreamAttributes(s, bexo::fkUnknown, size > 0 ? data[0] : 0, a);
  return 0;
}
