#pragma once
// MPEG audio frame headers (MPEG-1, MPEG-2, MPEG-2.5; Layers I, II and III).

#include <cstdint>
#include <span>

namespace bexo {

enum class TMpegVersion { V1, V2, V25 };
enum class TMpegChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

struct TMpegHeader {
  TMpegVersion version = TMpegVersion::V1;
  int layer = 0;               // 1, 2 or 3
  bool protection = false;     // a 16-bit CRC follows the header
  int bitrateKbps = 0;
  int sampleRate = 0;
  bool padding = false;
  TMpegChannelMode channelMode = TMpegChannelMode::Stereo;
  int modeExtension = 0;
  bool copyright = false;
  bool original = false;
  int emphasis = 0;
  uint32_t frameLength = 0;    // bytes, header included
  uint32_t samplesPerFrame = 0;
};

// Decodes a 32-bit big-endian header. False unless the sync, version, layer, bit-rate index (1-14)
// and sample-rate index are all valid ("free format" bit rate 0 is not accepted).
bool DecodeMpegHeader(uint32_t header, TMpegHeader& out);

// True when `data` at `pos` holds a valid header and a second valid header of the same version,
// layer and sample rate stands one frame length further on (or the first frame ends exactly at the
// end of the data when `allowEndAtData` is set).
bool IsConfirmedMpegFrame(std::span<const uint8_t> data, size_t pos, TMpegHeader* out = nullptr,
                          bool allowEndAtData = false);

}  // namespace bexo
