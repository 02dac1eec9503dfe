// Feeds arbitrary bytes to the WAV/RF64 chunk reader, and what it loads back through the writer:
// neither may crash, hang or allocate without bound, and a written file must load again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/wav/WAVTag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bexo;
  TMemoryStream in(data, size);
  TWAVTag tag;
  if (tag.LoadFromStream(in) != 0) return 0;
  for (const auto& f : tag.Frames) {
    std::vector<std::string> list;
    f->GetAsText();
    f->GetAsList(list);
  }
  tag.BEXT.UMID();
  tag.BEXT.CodingHistory();
  tag.CART.Text("TagText");
  TMemoryStream out(data, size);
  if (tag.SaveToStream(out) != 0) return 0;
  TWAVTag again;
  if (again.LoadFromStream(out) != 0) std::abort();
  if (again.Count() > tag.Count()) std::abort();
  return 0;
}
