// The ID3v2 mapping between the unified tag set and the native tag. Not wired in yet: loads
// nothing, and saves report what the native placeholder reports.

#include "formats/id3v2/ID3v2Tag.h"
#include "tags/Tags.h"

namespace bexo {

void TTags::LoadID3v2Tags() {}

void TTags::PrepareID3v2Tag() {}

int TTags::SaveID3v2Tag(const std::string& fileName, bool buffered, TStream* stream) {
  PrepareID3v2Tag();
  return stream ? ID3v2Tag->SaveToStream(*stream) : ID3v2Tag->SaveToFile(fileName);
}

void TTags::DeleteNativeID3v2(const TTag& item, bool lastOfName) {}

void TTags::DescribeID3v2(std::vector<TNativeTagInfo>& out) const {}

void TTags::PrepareID3v2ForContentSave() {}

}  // namespace bexo
