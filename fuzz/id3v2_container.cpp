// Fuzz target: the same tag bytes carried by each container the ID3v2 reader knows (RIFF, RF64,
// AIFF, DSF, DFF, or the input as a whole file), loaded and written back, so the chunk walks, the
// DSF pointer rules and the rewrite paths all meet hostile sizes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ByteReader.h"
#include "core/Stream.h"
#include "formats/id3v2/ID3v2Tag.h"

namespace {

using bexo::ByteWriter;

std::vector<uint8_t> Wrap(int kind, const uint8_t* p, size_t n) {
  ByteWriter w;
  std::span<const uint8_t> tag(p, n);
  switch (kind) {
    case 1: {  // RIFF
      w.append("RIFF").u32le(uint32_t(4 + 8 + 16 + 8 + 3 + 1 + 8 + n + (n & 1))).append("WAVE");
      w.append("fmt ").u32le(16).zeros(16).append("data").u32le(3).zeros(4);
      w.append("id3 ").u32le(uint32_t(n)).append(tag);
      if (n & 1) w.u8(0);
      break;
    }
    case 2: {  // RF64
      uint64_t riff = 4 + 36 + 24 + 12 + 8 + n + (n & 1);
      w.append("RF64").u32le(0xFFFFFFFF).append("WAVE");
      w.append("ds64").u32le(28).u64le(riff).u64le(3).u64le(1).u32le(0);
      w.append("fmt ").u32le(16).zeros(16).append("data").u32le(0xFFFFFFFF).zeros(4);
      w.append("ID32").u32le(uint32_t(n)).append(tag);
      if (n & 1) w.u8(0);
      break;
    }
    case 3: {  // AIFF
      w.append("FORM").u32be(uint32_t(4 + 26 + 8 + 5 + 1 + 8 + n + (n & 1))).append("AIFF");
      w.append("COMM").u32be(18).zeros(18).append("SSND").u32be(5).zeros(6);
      w.append("ID3 ").u32be(uint32_t(n)).append(tag);
      if (n & 1) w.u8(0);
      break;
    }
    case 4: {  // DSF
      uint64_t dataEnd = 28 + 52 + 16;
      w.append("DSD ").u64le(28).u64le(dataEnd + n).u64le(n ? dataEnd : 0);
      w.append("fmt ").u64le(52).zeros(40).append("data").u64le(16).zeros(4).append(tag);
      break;
    }
    case 5: {  // DFF
      w.append("FRM8").u64be(4 + 16 + 12 + 3 + 1 + 12 + n + (n & 1)).append("DSD ");
      w.append("FVER").u64be(4).u32be(0x01050000).append("DSD ").u64be(3).zeros(4);
      w.append("ID3 ").u64be(n).append(tag);
      if (n & 1) w.u8(0);
      break;
    }
    default: w.append(tag);
  }
  return std::move(w.bytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bexo;
  if (size < 1) return 0;
  int kind = data[0] % 6;
  TMemoryStream ms(Wrap(kind, data + 1, size - 1));
  TID3v2Tag tag;
  tag.ParseAudioAttributes = false;
  tag.PaddingToWrite = 16;
  tag.LoadFromStream(ms);
  tag.DeCompressAllFrames();
  if (tag.FrameCount() == 0) tag.SetText(tag.AddFrame("TIT2"), "x");
  else if (data[size - 1] & 1) tag.DeleteAllFrames();
  else tag.SetText(0, "a longer title than before, to move things");
  tag.SaveToStream(ms);
  TID3v2Tag again;
  again.ParseAudioAttributes = false;
  again.LoadFromStream(ms);
  return 0;
}
