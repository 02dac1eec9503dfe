// Fuzz target: an ID3v2 tag (or whatever the bytes are) loaded from memory, its frames decoded and
// mapped into the unified set, then written back into the same memory file.

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "tags/Tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bexo;
  {
    TMemoryStream ms(data, size);
    TID3v2Tag tag;
    tag.ParseAudioAttributes = false;
    if (tag.LoadFromStream(ms) == 0) {
      tag.DeCompressAllFrames();
      for (int i = 0; i < tag.FrameCount(); ++i) {
        tag.FrameSummary(i);
        tag.CheckValidFrame(i);
      }
      tag.SaveToStream(ms);
      TID3v2Tag again;
      again.ParseAudioAttributes = false;
      again.LoadFromStream(ms);
    }
  }
  {
    TMemoryStream ms(data, size);
    TTags tags;
    tags.ParseAudioAttributes = false;
    tags.LoadFromStream(ms);
    tags.SetTag("TITLE", "fuzz");
    tags.SaveToStream(ms, true, ttID3v2);
  }
  return 0;
}
