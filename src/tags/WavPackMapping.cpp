// The WavPack mapping between the unified tag set and the native tag. Not wired in yet: loads
// nothing, and saves report what the native placeholder reports.

#include "formats/wavpack/WavPackFile.h"
#include "tags/Tags.h"

namespace bexo {

TStreamInfo TTags::AudioWavPack() const { return {}; }

TStreamInfo TTags::AudioMusePack() const { return {}; }

void TTags::LoadWavPackAttributes(TStream& stream) {}

void TTags::LoadMusePackAttributes(TStream& stream) {}

}  // namespace bexo
