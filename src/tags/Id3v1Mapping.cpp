// The ID3v1 mapping between the unified tag set and the native tag.

#include "formats/id3v1/ID3v1Tag.h"
#include "tags/Tags.h"

namespace bexo {

void TTags::LoadID3v1Tags() {}
void TTags::PrepareID3v1Tag() {}

int TTags::SaveID3v1Tag(const std::string& fileName, TStream* stream) {
  PrepareID3v1Tag();
  return stream ? ID3v1Tag->SaveToStream(*stream) : ID3v1Tag->SaveToFile(fileName, false);
}

void TTags::DeleteNativeID3v1(const TTag& item, bool lastOfName) {}
void TTags::DescribeID3v1(std::vector<TNativeTagInfo>& out) const {}

}  // namespace bexo
