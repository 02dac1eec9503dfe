// The MP4 mapping between the unified tag set and the native tag. Not wired in yet: loads
// nothing, and saves report what the native placeholder reports.

#include "formats/mp4/MP4Tag.h"
#include "tags/Tags.h"

namespace bexo {

void TTags::LoadMP4Tags() {}

void TTags::PrepareMP4Tag() {}

int TTags::SaveMP4Tag(const std::string& fileName, bool buffered, TStream* stream) {
  PrepareMP4Tag();
  return stream ? MP4Tag->SaveToStream(*stream) : MP4Tag->SaveToFile(fileName);
}

void TTags::DeleteNativeMP4(const TTag& item, bool lastOfName) {}

void TTags::DescribeMP4(std::vector<TNativeTagInfo>& out) const {}

TStreamInfo TTags::AudioMP4() const { return {}; }

}  // namespace bexo
