#pragma once
// Placeholder for the WavPack and Musepack stream attribute readers until they are wired in.

#include <cstdint>

#include "core/Stream.h"

namespace bexo {

class TWAVPackAttributes {
 public:
  bool Valid = false;
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  uint16_t BitsPerSample = 0;
  double Duration = 0;
  int64_t Samples = 0;
  double BitRate = 0;
  bool ReadFromStream(TStream& stream, int64_t trailingTagSize) { return false; }
};

class TMusePackAttributes {
 public:
  bool Valid = false;
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  double Duration = 0;
  int64_t Samples = 0;
  double BitRate = 0;
  bool ReadFromStream(TStream& stream, int64_t leadingTagSize, int64_t trailingTagSize) { return false; }
};

// Content tests for DetectFileKind.
inline bool LooksLikeWavPack(TStream& stream) { return false; }
inline bool LooksLikeMusepack(TStream& stream, int64_t start) { return false; }

}  // namespace bexo
