// Feeds arbitrary bytes to the MP4 reader, then saves the loaded tag back into the same bytes.

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/mp4/MP4Tag.h"
#include "tags/Tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream in(data, size);
  bexo::TMP4Tag tag;
  tag.LoadFromStream(in);
  for (const auto& a : tag.Atoms) {
    (void)a.GetAsText();
    (void)a.MeanText();
  }
  for (const auto& x : tag.Xtras) (void)x.GetAsText(true);
  if (tag.Loaded && !tag.Atoms.empty()) {
    tag.Atoms[0].Modified = true;
    tag.XtraModified = true;
    bexo::TMemoryStream out(data, size);
    tag.SaveToStream(out);
    bexo::TMP4Tag again;
    again.LoadFromStream(out);
  }
  // The unified mapping over what the reader found (only the MP4 native is loaded).
  bexo::TTags tags;
  bexo::TMemoryStream whole(data, size);
  if (tags.MP4Tag->LoadFromStream(whole) == 0) {
    tags.LoadTags();
    std::vector<bexo::TNativeTagInfo> infos = tags.NativeTagInfos();
    (void)tags.SourceAudioAttributes->PlayTime();
    if (tags.Count() > 0) tags.Delete(0);
    tags.PrepareMP4Tag();
  }
  return 0;
}
