// The FLAC reader (native and Ogg FLAC) and the save planner over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/flac/FlacTag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  bexo::TFlacTag t;
  t.LoadFromStream(s);
  for (int i = 0; i < t.CoverArtCount(); ++i) {
    bexo::TFlacPicture p;
    t.GetCoverArt(i, p);
  }
  for (auto& c : t.Tags) {
    std::vector<std::string> list;
    c.GetAsList(list);
  }
  t.AddTextTag("TITLE", "fuzz");
  t.SaveToStream(s);
  return 0;
}
