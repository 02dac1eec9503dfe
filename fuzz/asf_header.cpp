// Feeds arbitrary bytes to the ASF header reader, then rebuilds a header from what it read with one
// attribute changed and one added, and reads that back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "formats/wma/AsfHeader.h"
#include "formats/wma/WMATag.h"

using namespace bexo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(data, size);
  TWMATag tag;
  if (tag.LoadFromStream(stream) != 0) return 0;
  for (int i = 0; i < tag.Count(); ++i) {
    TWMATagFrame& f = *tag.Frames[size_t(i)];
    (void)f.GetAsText();
    std::vector<std::string> list;
    f.GetAsList(list);
    TWMAPicture p;
    DecodeWMAPicture(f.Stream, p);
  }
  if (tag.Count() > 0) tag.Frames[0]->SetAsTextKeepingType("1");
  tag.AddFrame("WM/Genre")->SetAsText("x");
  std::vector<asf::TAsfAttribute> attributes;
  std::string reason;
  if (!tag.BuildAttributes(attributes, reason)) return 0;
  asf::TAsfHeader old;
  if (asf::ReadAsfHeader(stream, old) != asf::TAsfRead::Ok) abort();
  asf::TAsfBuildResult built = asf::BuildAsfHeader(old, attributes, size, 64);
  if (built.result != asf::TAsfBuild::Ok) return 0;
  std::vector<uint8_t> file = built.header;
  file.insert(file.end(), data + old.headerSize, data + size);
  asf::TAsfHeader again;
  if (asf::ParseAsfHeader(file.data(), file.size(), file.size(), again) != asf::TAsfRead::Ok) abort();
  if (again.attributes.size() != attributes.size()) abort();
  return 0;
}
