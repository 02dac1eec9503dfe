#pragma once
// Stream attributes of WavPack (3, 4 and 5) and Musepack (SV4 to SV8) files, read from their headers.
// Neither reader writes anything. Both are told how many bytes of tags surround the audio, so that
// bit rates count audio bytes only.

#include <cstdint>
#include <string>

#include "core/Stream.h"

namespace bexo {

class TWAVPackAttributes {
 public:
  bool Valid = false;
  int64_t FileSize = 0;
  int FormatTag = 0;
  int Version = 0;
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  uint16_t BitsPerSample = 0;
  double Duration = 0;   // seconds
  int64_t Samples = 0;   // per channel; 0 when the file says "unknown"
  int64_t BSamples = 0;  // samples in the first block
  double BitRate = 0;    // kbit/s
  std::string Encoder;
  int64_t TagSize = 0;   // bytes of tags behind the audio

  // "Mono", "Stereo" or "Surround".
  std::string ChannelMode() const;
  double Ratio() const;

  // Reads from position 0. False (and Valid false) for anything that is not WavPack.
  bool ReadFromStream(TStream& stream, int64_t trailingTagSize);
  bool LoadFromFile(const std::string& fileName, int64_t trailingTagSize);

 private:
  bool readV4(TStream& s);
  bool readV3(TStream& s);
};

class TMusePackAttributes {
 public:
  bool Valid = false;
  bool SV8 = false;
  uint8_t ChannelModeID = 0;
  int64_t FileSize = 0;
  int64_t FrameCount = 0;
  uint16_t FBitRate = 0;  // as stored by SV4/SV5
  uint8_t StreamVersion = 0;
  uint8_t ProfileID = 0;
  int64_t TagsSize = 0;
  std::string Encoder;
  uint8_t ChannelCount = 0;
  // Derived on reading, in the units the unified attributes use.
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  double Duration = 0;
  int64_t Samples = 0;
  double BitRate = 0;  // kbit/s

  std::string ChannelMode() const;  // empty for SV8
  std::string Profile() const;      // empty for SV8
  std::string StreamStreamVersionString() const;
  bool Corrupted() const;
  double Ratio() const;
  int64_t SampleCount() const { return Samples; }

  bool ReadFromStream(TStream& stream, int64_t leadingTagSize, int64_t trailingTagSize);
  bool LoadFromFile(const std::string& fileName, int64_t leadingTagSize, int64_t trailingTagSize);

 private:
  bool readSV8(TStream& s, int64_t at);
  bool readSV7(TStream& s, int64_t at);
  void derive();
};

// Content tests for DetectFileKind.
bool LooksLikeWavPack(TStream& stream);
bool LooksLikeMusepack(TStream& stream, int64_t start);

}  // namespace bexo
