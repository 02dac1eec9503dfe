// libFuzzer target: the ID3v1 and Lyrics3 v2 reader on arbitrary bytes, and the writer on what it read.

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/id3v1/ID3v1Tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream stream(data, size);
  bexo::TID3v1Tag tag;
  if (tag.LoadFromStream(stream) != 0) return 0;
  // Whatever was read must be writable, and the block written must read back with true sizes.
  bexo::TMemoryStream out(data, size);
  if (tag.SaveToStream(out) != 0) __builtin_trap();
  bexo::TID3v1Tag back;
  if (back.LoadFromStream(out) != 0 || !back.Loaded) __builtin_trap();
  if (back.LyricsSize() > 0 && back.LyricsOffset() + int64_t(back.LyricsSize()) + 128 != out.Size()) __builtin_trap();
  (void)tag.BuildLyricsBlock();
  return 0;
}
