// The Flac mapping between the unified tag set and the native tag. Not wired in yet: loads
// nothing, and saves report what the native placeholder reports.

#include "formats/flac/FlacTag.h"
#include "tags/Tags.h"

namespace bexo {

void TTags::LoadFlacTags() {}

void TTags::PrepareFlacTag() {}

int TTags::SaveFlacTag(const std::string& fileName, bool buffered, TStream* stream) {
  PrepareFlacTag();
  return stream ? FlacTag->SaveToStream(*stream) : FlacTag->SaveToFile(fileName);
}

void TTags::DeleteNativeFlac(const TTag& item, bool lastOfName) {}

void TTags::DescribeFlac(std::vector<TNativeTagInfo>& out) const {}

TStreamInfo TTags::AudioFlac() const { return {}; }

}  // namespace bexo
