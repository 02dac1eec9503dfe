// The Ogg mapping between the unified tag set and the native tag. Not wired in yet: loads
// nothing, and saves report what the native placeholder reports.

#include "formats/ogg/OggTag.h"
#include "tags/Tags.h"

namespace bexo {

void TTags::LoadOggVorbisAndOpusTags() {}

void TTags::PrepareOggVorbisAndOpusTag() {}

int TTags::SaveOggVorbisAndOpusTag(const std::string& fileName, TStream* stream) {
  PrepareOggVorbisAndOpusTag();
  return stream ? OggVorbisAndOpusTag->SaveToStream(*stream) : OggVorbisAndOpusTag->SaveToFile(fileName);
}

void TTags::DeleteNativeOgg(const TTag& item, bool lastOfName) {}

void TTags::DescribeOgg(std::vector<TNativeTagInfo>& out) const {}

TStreamInfo TTags::AudioOgg() const { return {}; }

}  // namespace bexo
