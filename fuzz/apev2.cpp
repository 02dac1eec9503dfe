// Feeds arbitrary bytes to the APE tag reader, then round-trips what it read through the writer.
#include <cstddef>
#include <cstdint>

#include "formats/ape/APEv2Tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  bexo::TAPEv2Tag tag;
  int code = tag.LoadFromStream(s);
  for (auto& f : tag.Frames) {
    f->GetAsText();
    f->GetValues();
    std::vector<std::string> list;
    f->GetAsList(list);
    std::vector<uint8_t> image;
    bexo::TAPEv2PictureFormat format;
    std::string description;
    f->GetCoverArt(image, format, description);
  }
  if (code == 0) {
    tag.AddTextFrame("Fuzz", "value");
    tag.SaveToStream(s);
    bexo::TAPEv2Tag again;
    again.LoadFromStream(s);
  }
  return 0;
}
