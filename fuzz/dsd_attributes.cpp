// DSF and DFF format chunks, with or without a leading ID3v2 tag.
#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/id3v2/StreamAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  int64_t tagEnd = bexo::LeadingID3v2Size(s);
  bexo::TStreamAttributes a;
  bexo::ReadStreamAttributes(s, bexo::fkDSF, tagEnd, a);
  (void)a.DSFInfo.BitRate();
  bexo::ReadStreamAttributes(s, bexo::fkDFF, tagEnd, a);
  bexo::TDFFInfo d;
  d.LoadFromStream(s);
  return 0;
}
