// The APEv2 mapping between the unified tag set and the native tag. Not wired in yet: loads
// nothing, and saves report what the native placeholder reports.

#include "formats/ape/APEv2Tag.h"
#include "tags/Tags.h"

namespace bexo {

void TTags::LoadAPEv2Tags() {}

void TTags::PrepareAPEv2Tag() {}

int TTags::SaveAPEv2Tag(const std::string& fileName, TStream* stream) {
  PrepareAPEv2Tag();
  return stream ? APEv2Tag->SaveToStream(*stream) : APEv2Tag->SaveToFile(fileName);
}

void TTags::DeleteNativeAPEv2(const TTag& item, bool lastOfName) {}

void TTags::DescribeAPEv2(std::vector<TNativeTagInfo>& out) const {}

}  // namespace bexo
