// The Ogg Vorbis, Opus and Theora comment reader and the save planner over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/ogg/OggTag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream s(data, size);
  bexo::TOpusTag t;
  t.ParsePlayTime = true;
  t.LoadFromStream(s);
  for (int i = 0; i < t.Count(); ++i) {
    bexo::TFlacPicture p;
    t.GetCoverArtFromFrame(i, p);
    std::vector<std::string> list;
    t.Frames[size_t(i)].GetAsList(list);
  }
  t.AddTextFrame("TITLE", "fuzz");
  t.SaveToStream(s);
  return 0;
}
