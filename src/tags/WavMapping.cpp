// The WAV mapping between the unified tag set and the native tag. Not wired in yet: loads
// nothing, and saves report what the native placeholder reports.

#include "formats/wav/WAVTag.h"
#include "tags/Tags.h"

namespace bexo {

void TTags::LoadWAVTags() {}

void TTags::PrepareWAVTag() {}

int TTags::SaveWAVTag(const std::string& fileName, TStream* stream) {
  PrepareWAVTag();
  return stream ? WAVTag->SaveToStream(*stream) : WAVTag->SaveToFile(fileName);
}

void TTags::DeleteNativeWAV(const TTag& item, bool lastOfName) {}

void TTags::DescribeWAV(std::vector<TNativeTagInfo>& out) const {}

TStreamInfo TTags::AudioWAV() const { return {}; }

}  // namespace bexo
