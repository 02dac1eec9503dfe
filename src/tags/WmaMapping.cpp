// The WMA mapping between the unified tag set and the native tag. Not wired in yet: loads
// nothing, and saves report what the native placeholder reports.

#include "formats/wma/WMATag.h"
#include "tags/Tags.h"

namespace bexo {

void TTags::LoadWMATags() {}

void TTags::PrepareWMATag() {}

int TTags::SaveWMATag(const std::string& fileName) {
  PrepareWMATag();
  return WMATag->SaveToFile(fileName);
}

void TTags::DeleteNativeWMA(const TTag& item, bool lastOfName) {}

void TTags::DescribeWMA(std::vector<TNativeTagInfo>& out) const {}

TStreamInfo TTags::AudioWMA() const { return {}; }

}  // namespace bexo
