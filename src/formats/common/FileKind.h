#pragma once
// Content sniffing: what kind of audio file a stream holds, whatever its name says.

#include <string>

#include "core/Stream.h"

namespace bexo {

enum TFileKind : int {
  fkUnknown = 0,
  fkMPEG,
  fkWAV,
  fkRF64,
  fkAIFF,
  fkAIFC,
  fkAPE,
  fkOptimFROG,
  fkMusepack,
  fkWavPack,
  fkFLAC,
  fkOggFLAC,
  fkVorbis,
  fkOpus,
  fkTheora,
  fkMP4,
  fkDSF,
  fkDFF,
  fkWMA,
};

const char* FileKindName(TFileKind k);  // "fkMPEG"

TFileKind DetectFileKind(TStream& stream);
// A path that is missing, not a regular file or unreadable gives fkUnknown without blocking.
TFileKind DetectFileKind(const std::string& fileName);

// The size of a leading ID3v2 tag (header, body and footer), or 0 when the stream has none.
int64_t LeadingID3v2Size(TStream& stream);

}  // namespace bexo
