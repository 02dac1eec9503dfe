// The stream attributes the ID3v2 reader collected (MPEG, WAV/RF64, AIFF, DSF, DFF), as the unified
// audio attributes read them.

#include "formats/id3v2/ID3v2Tag.h"
#include "tags/Tags.h"

namespace bexo {

TStreamInfo TTags::AudioID3v2() const { return {}; }

}  // namespace bexo
