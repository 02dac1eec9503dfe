/*
 * Decodes a 4-byte MPEG audio frame header into its fields and its frame length, and confirms a
 * frame by finding a second matching header exactly one frame length later. DecodeMpegHeader
 * extracts the bits and looks up the tables. IsConfirmedMpegFrame reads big-endian words from a
 * span and calls DecodeMpegHeader once for each of the two headers.
 */
#include "formats/mpeg/MpegHeader.h"

namespace bexo {

namespace {
// Bit rates in kbit/s by [version group][layer-1][index]; version group 0 = MPEG-1, 1 = MPEG-2/2.5.
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
constexpr int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
}  // namespace

bool DecodeMpegHeader(uint32_t h, TMpegHeader& out) {
  // The top 11 bits must all be set (frame sync).
  if ((h & 0xFFE00000u) != 0xFFE00000u) return false;
  int versionBits = int(h >> 19) & 3;
  int layerBits = int(h >> 17) & 3;
  int bitrateIndex = int(h >> 12) & 15;
  int rateIndex = int(h >> 10) & 3;
  // Version value 1, layer value 0, bit-rate indexes 0 and 15 and sample-rate index 3 are
  // rejected; excluding rate index 3 keeps the sample rate, a divisor below, non-zero.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  TMpegHeader m;
  m.version = versionBits == 3 ? TMpegVersion::V1 : versionBits == 2 ? TMpegVersion::V2 : TMpegVersion::V25;
  // Layer bits count down: 3 gives Layer I, 2 Layer II, 1 Layer III.
  m.layer = 4 - layerBits;
  m.protection = ((h >> 16) & 1) == 0;
  int group = m.version == TMpegVersion::V1 ? 0 : 1;
  m.bitrateKbps = kBitrates[group][m.layer - 1][bitrateIndex];
  m.sampleRate = kSampleRates[m.version == TMpegVersion::V1 ? 0 : m.version == TMpegVersion::V2 ? 1 : 2][rateIndex];
  m.padding = ((h >> 9) & 1) != 0;
  m.channelMode = TMpegChannelMode((h >> 6) & 3);
  m.modeExtension = int(h >> 4) & 3;
  m.copyright = ((h >> 3) & 1) != 0;
  m.original = ((h >> 2) & 1) != 0;
  m.emphasis = int(h & 3);
  if (m.layer == 1) {
    m.samplesPerFrame = 384;
    m.frameLength = uint32_t((12 * m.bitrateKbps * 1000 / m.sampleRate + (m.padding ? 1 : 0)) * 4);
  } else {
    m.samplesPerFrame = (m.layer == 3 && group == 1) ? 576 : 1152;
    uint32_t slot = m.samplesPerFrame / 8;  // 144 or 72
    // Truncated to whole bytes: Layer III MPEG-1 at 128 kbit/s and 44100 Hz gives 144*128000/44100
    // = 417, or 418 with padding.
    m.frameLength = uint32_t(slot * uint32_t(m.bitrateKbps) * 1000 / uint32_t(m.sampleRate) + (m.padding ? 1 : 0));
  }
  // Ensures the next header is looked for past this header's own 4 bytes.
  if (m.frameLength < 4) return false;
  out = m;
  return true;
}

bool IsConfirmedMpegFrame(std::span<const uint8_t> data, size_t pos, TMpegHeader* out, bool allowEndAtData) {
  auto read32 = [&](size_t p, uint32_t& v) {
    // Comparing p with the size first keeps the subtraction from wrapping.
    if (p > data.size() || data.size() - p < 4) return false;
    v = uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 | uint32_t(data[p + 2]) << 8 | data[p + 3];
    return true;
  };
  uint32_t h1;
  TMpegHeader a;
  if (!read32(pos, h1) || !DecodeMpegHeader(h1, a)) return false;
  size_t next = pos + a.frameLength;
  uint32_t h2;
  if (!read32(next, h2)) {
    // Only a frame ending exactly at the data's end counts; a partial tail still fails.
    if (allowEndAtData && next == data.size()) {
      if (out) *out = a;
      return true;
    }
    return false;
  }
  TMpegHeader b;
  if (!DecodeMpegHeader(h2, b)) return false;
  // Bit rate and padding may differ between frames, so they are not compared.
  if (a.version != b.version || a.layer != b.layer || a.sampleRate != b.sampleRate) return false;
  if (out) *out = a;
  return true;
}

}  // namespace bexo
