// WAV, RF64, AIFF and AIFC attributes from byte-built files: odd chunks, short and extensible
// format chunks, ds64 sizes, 80-bit rates, data past the end and zero divisors.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/Stream.h"
#include "formats/id3v2/StreamAttributes.h"

namespace bexo {
namespace {

using Bytes = std::vector<uint8_t>;

// One chunk for the builders below. The body is always written in full, so a declared size larger
// than the body describes data reaching past the end of the file, and 0xFFFFFFFF marks a size held
// in ds64.
struct Chunk {
  std::string id;
  Bytes body;
  int64_t declared = -1;  // the size field when it differs from the body
};

// Writes the magic, a size placeholder and the WAVE form type, then each chunk's id, size field
// and body, with a zero pad byte after an odd body, and patches the outer size once the length is
// known.
Bytes Riff(const char* magic, const std::vector<Chunk>& chunks) {
  ByteWriter w;
  w.append(magic).u32le(0).append("WAVE");
  for (const Chunk& c : chunks) {
    w.append(c.id).u32le(c.declared >= 0 ? uint32_t(c.declared) : uint32_t(c.body.size())).append(c.body);
    if (c.body.size() % 2) w.u8(0);
  }
  Bytes b = w.bytes();
  // For RIFF the size is the length minus the 8-byte magic and size field: 12 + (8+16) + (8+4) =
  // 48 bytes gives 40. RF64 always carries 0xFFFFFFFF and leaves the real size to ds64.
  uint32_t size = std::string(magic) == "RF64" ? 0xFFFFFFFFu : uint32_t(b.size() - 8);
  ByteWriter s;
  s.u32le(size);
  std::copy(s.bytes().begin(), s.bytes().end(), b.begin() + 4);
  return b;
}

// Writes the 16-byte PCM core, then cbSize 22, 20 valid bits, channel mask 3 and a sub-format
// whose bytes run 1 to 16, 40 bytes in all. The resize cuts this to size, so 14 drops the bits
// field, 18 keeps only cbSize and 24 stops just before the sub-format.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16) {
  ByteWriter w;
  // Block align is bytes per frame: 2 channels × 16 bits / 8 = 4, giving a byte rate of 44100 × 4
  // = 176400.
  uint16_t align = uint16_t(channels * bits / 8);
  w.u16le(tag).u16le(channels).u32le(rate).u32le(rate * align).u16le(align).u16le(bits);
  w.u16le(22).u16le(20).u32le(3);
  for (int i = 0; i < 16; ++i) w.u8(uint8_t(i + 1));
  Bytes b = w.bytes();
  b.resize(size);
  return b;
}

// tagEnd is the offset at which the container header is looked for, past any leading tag.
TStreamAttributes Read(const Bytes& bytes, TFileKind kind, int64_t tagEnd = 0) {
  TMemoryStream s(bytes);
  TStreamAttributes a;
  ReadStreamAttributes(s, kind, tagEnd, a);
  return a;
}

TEST(WavAttributes, Pcm16WithOddChunkBeforeTheData) {
  Bytes file = Riff("RIFF", {{"fmt ", Fmt(1, 2, 44100, 16)}, {"junk", Bytes(3, 7)}, {"data", Bytes(66150 * 4, 0)}});
  TStreamAttributes a = Read(file, fkWAV);
  ASSERT_EQ(a.SourceFileType, sftWAVE);
  EXPECT_EQ(a.WAVInfo.fmtSize, 16u);
  EXPECT_EQ(a.WAVInfo.Channels, 2);
  EXPECT_EQ(a.WAVInfo.SamplesPerSec, 44100u);
  EXPECT_EQ(a.WAVInfo.BitsPerSample, 16);
  // 264600 data bytes / 4 per frame = 66150 samples, and 66150 / 44100 = 1.5 s. The bit rate is
  // 176400 × 8 / 1000 = 1411.2, reported as 1411. The 3-byte junk body has a pad byte the reader
  // must step over.
  EXPECT_EQ(a.SampleCount, 66150);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.5);
  EXPECT_EQ(a.BitRate, 1411u);
}

TEST(WavAttributes, FormatChunkFillsOnlyWhatItHolds) {
  struct Case {
    size_t size;
    uint16_t tag;
    uint16_t bits, cbSize, validBits;
    uint32_t mask;
    uint8_t subFormat0;
  } cases[] = {
      {14, 1, 0, 0, 0, 0, 0},          // the old WAVEFORMAT: no bits per sample
      {16, 1, 16, 0, 0, 0, 0},
      {18, 1, 16, 22, 0, 0, 0},        // cbSize present; the data chunk is still found
      {40, 1, 16, 22, 0, 0, 0},        // not extensible: the extensible fields stay 0
      {40, 0xFFFE, 16, 22, 20, 3, 1},  // extensible
      {24, 0xFFFE, 16, 22, 20, 3, 0},  // extensible cut short before its sub-format
  };
  // Traced by size because the format tag repeats across cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // An odd-sized format chunk is followed by a pad byte that must not be read as data.
    Bytes file = Riff("RIFF", {{"fmt ", Fmt(c.tag, 2, 48000, 16, c.size)}, {"data", Bytes(4800, 0)}});
    TStreamAttributes a = Read(file, fkWAV);
    EXPECT_EQ(a.WAVInfo.fmtSize, c.size);
    EXPECT_EQ(a.WAVInfo.FormatTag, c.tag);
    EXPECT_EQ(a.WAVInfo.BitsPerSample, c.bits);
    EXPECT_EQ(a.WAVInfo.cbSize, c.cbSize);
    EXPECT_EQ(a.WAVInfo.ValidBitsPerSample, c.validBits);
    EXPECT_EQ(a.WAVInfo.ChannelMask, c.mask);
    EXPECT_EQ(a.WAVInfo.SubFormat[0], c.subFormat0);
    // 4800 data bytes at 4 per frame give 1200 samples, and 1200 / 48000 = 0.025 s, whatever the
    // format chunk's size.
    EXPECT_EQ(a.SampleCount, 1200);
    EXPECT_DOUBLE_EQ(a.PlayTime, 0.025);
  }
}

TEST(WavAttributes, DataPastTheEndCountsOnlyTheBytesPresent) {
  Bytes file = Riff("RIFF", {{"fmt ", Fmt(1, 2, 44100, 16)}, {"data", Bytes(4000, 0), 1000000}});
  TStreamAttributes a = Read(file, fkWAV);
  // The size field claims 1000000 bytes but only 4000 follow, and 4000 / 4 = 1000 samples.
  EXPECT_EQ(a.SampleCount, 1000);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1000 / 44100.0);
}

TEST(WavAttributes, ZeroDivisorsLeaveTheDerivedValuesAtZero) {
  struct Case {
    uint16_t channels, align;
    uint32_t rate;
  } cases[] = {{2, 0, 44100}, {0, 4, 44100}, {2, 4, 0}};
  for (const Case& c : cases) {
    Bytes fmt = Fmt(1, c.channels, c.rate, 16);
    // Bytes 12–13 of the body are block align (after tag 2, channels 2, rate 4 and byte rate 4
    // bytes), so this overrides what Fmt derived; the case with channels 0 still gets align 4.
    fmt[12] = uint8_t(c.align);
    fmt[13] = 0;
    Bytes file = Riff("RIFF", {{"fmt ", fmt}, {"data", Bytes(400, 0)}});
    TStreamAttributes a = Read(file, fkWAV);
    EXPECT_EQ(a.SourceFileType, sftWAVE);
    EXPECT_EQ(a.SampleCount, 0);
    EXPECT_EQ(a.PlayTime, 0);
    EXPECT_EQ(a.BitRate, 0u);
  }
}

TEST(WavAttributes, CompressedDataUsesFactOrByteRate) {
  // MPEG Layer III inside WAV: one byte a "block", so bytes are not samples.
  ByteWriter f;
  // Tag 0x55 with byte rate 16000 and block align 1, in 16 bytes with no cbSize.
  f.u16le(0x55).u16le(2).u32le(44100).u32le(16000).u16le(1).u16le(0);
  Bytes fact = {0x44, 0xAC, 0, 0};  // 44100 samples
  TStreamAttributes a = Read(Riff("RIFF", {{"fmt ", f.bytes()}, {"fact", fact}, {"data", Bytes(16000, 0)}}), fkWAV);
  // With fact: 44100 samples at 44100 Hz = 1 s.
  EXPECT_EQ(a.SampleCount, 44100);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.0);
  // Without fact the play time is data bytes / byte rate: 24000 / 16000 = 1.5 s.
  a = Read(Riff("RIFF", {{"fmt ", f.bytes()}, {"data", Bytes(24000, 0)}}), fkWAV);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.5);
}

// Lays out ds64 as 64-bit RIFF size, data size and sample count, a 32-bit table count, then each
// entry as a 4-byte id and a 64-bit size.
Bytes Ds64(uint64_t riffSize, uint64_t dataSize, uint64_t samples, const std::vector<std::pair<std::string, uint64_t>>& table = {}) {
  ByteWriter w;
  w.u64le(riffSize).u64le(dataSize).u64le(samples).u32le(uint32_t(table.size()));
  for (auto& [id, size] : table) w.append(id).u64le(size);
  return w.bytes();
}

TEST(WavAttributes, Rf64UsesTheDs64Sizes) {
  Bytes data(44100 * 4, 0);
  // A chunk with an oversized marker whose true (odd) size is in the ds64 table lies before data.
  Bytes big(5, 9);
  // big1's 5 bytes are padded to 6, so the walk must take its size from the table and also skip
  // the pad to land on data. The 176400 data bytes / 4 give 44100 samples, 1 s.
  Bytes file = Riff("RF64", {{"ds64", Ds64(0, data.size(), 0, {{"big1", 5}})},
                             {"fmt ", Fmt(1, 2, 44100, 16)},
                             {"big1", big, 0xFFFFFFFF},
                             {"data", data, 0xFFFFFFFF}});
  TStreamAttributes a = Read(file, fkRF64);
  ASSERT_EQ(a.SourceFileType, sftRF64);
  EXPECT_EQ(a.SampleCount, 44100);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.0);

  // A sample count in ds64 wins over the data size.
  file = Riff("RF64", {{"ds64", Ds64(0, data.size(), 22050)}, {"fmt ", Fmt(1, 2, 44100, 16)}, {"data", data, 0xFFFFFFFF}});
  // 22050 comes from ds64, not the 176400 / 4 = 44100 the data size would give.
  EXPECT_EQ(Read(file, fkRF64).SampleCount, 22050);
}

TEST(WavAttributes, ContainerAfterALeadingTag) {
  Bytes file(30, 0);
  file[0] = 'I', file[1] = 'D', file[2] = '3';
  // 8000 mono 8-bit bytes at 8000 Hz give 1 s, read from the RIFF header that starts at tagEnd 30.
  Bytes wav = Riff("RIFF", {{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", Bytes(8000, 0)}});
  file.insert(file.end(), wav.begin(), wav.end());
  TStreamAttributes a = Read(file, fkWAV, 30);
  EXPECT_EQ(a.SourceFileType, sftWAVE);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.0);
  // The wrong kind reads nothing.
  EXPECT_EQ(Read(file, fkRF64, 30).SourceFileType, sftUnknown);
}

// 80-bit IEEE extended, big-endian, for positive finite values.
Bytes Extended(double v) {
  Bytes b(10, 0);
  if (v == 0) return b;
  int exp = 0;
  // ldexp(m, 64) below puts the leading bit at bit 63, the explicit integer bit of the 80-bit
  // format; m < 1 keeps it inside uint64.
  double m = std::frexp(v, &exp);  // v = m * 2^exp, m in [0.5, 1)
  uint64_t mantissa = uint64_t(std::ldexp(m, 64));
  // m × 2^exp equals 2m × 2^(exp−1) with 2m in [1, 2), hence exp − 1 plus the 16383 bias. For
  // 44100, exp is 16, e is 16398 = 0x400E and the mantissa starts 0xAC 0x44, the leading bytes of
  // k44100.
  int e = exp - 1 + 16383;
  b[0] = uint8_t(e >> 8);
  b[1] = uint8_t(e);
  for (int i = 0; i < 8; ++i) b[2 + i] = uint8_t(mantissa >> (56 - 8 * i));
  return b;
}

// Same layout as Riff with big-endian sizes under FORM and the form type AIFC or AIFF; the outer
// size is always the length minus 8.
Bytes Aiff(bool aifc, const std::vector<Chunk>& chunks) {
  ByteWriter w;
  w.append("FORM").u32be(0).append(aifc ? "AIFC" : "AIFF");
  for (const Chunk& c : chunks) {
    w.append(c.id).u32be(c.declared >= 0 ? uint32_t(c.declared) : uint32_t(c.body.size())).append(c.body);
    if (c.body.size() % 2) w.u8(0);
  }
  Bytes b = w.bytes();
  ByteWriter s;
  s.u32be(uint32_t(b.size() - 8));
  std::copy(s.bytes().begin(), s.bytes().end(), b.begin() + 4);
  return b;
}

// Writes channels, frame count, sample size and the 10-byte rate. For AIFC it appends the 4-byte
// compression id and a count-prefixed name.
Bytes Comm(uint16_t channels, uint32_t frames, uint16_t bits, const Bytes& rate, const char* compression = nullptr,
           const std::string& name = {}) {
  ByteWriter w;
  w.u16be(channels).u32be(frames).u16be(bits).append(rate);
  if (compression) {
    w.append(compression).u8(uint8_t(name.size())).append(name);
    // The count byte and the name must total an even length: a 13-byte name plus its count is 14
    // and gets no pad.
    if ((name.size() + 1) % 2) w.u8(0);
  }
  return w.bytes();
}

TEST(AiffAttributes, ExtendedRates) {
  const uint8_t k44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ExtendedToDouble(k44100), 44100.0);
  struct Case {
    Bytes rate;
    double expected;
  } cases[] = {
      {Extended(44100), 44100}, {Extended(48000), 48000},     {Extended(8000), 8000},
      {Extended(22050.5), 22050.5}, {Extended(1), 1},         {Extended(4e9), 4e9},
      {Extended(0.5), 0},       {Extended(5e9), 0},           {Extended(0), 0},
      {Bytes{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},      // infinity
      {Bytes{0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1}, 0},      // not a number
      {Bytes{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0},   // negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Each COMM declares 1000 frames of 2 × 16 bits, 4000 bytes, and SSND holds 8 more, so play
    // time is 1000 / rate. Rates below 1, too large (5e9 while 4e9 passes), zero, infinite, NaN or
    // negative read as 0.
    TStreamAttributes a = Read(Aiff(false, {{"COMM", Comm(2, 1000, 16, c.rate)}, {"SSND", Bytes(4008, 0)}}), fkAIFF);
    ASSERT_EQ(a.SourceFileType, sftAIFF);
    EXPECT_EQ(a.AIFFInfo.SampleRate, c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(a.PlayTime, 0);
      EXPECT_EQ(a.BitRate, 0u);
    } else {
      EXPECT_DOUBLE_EQ(a.PlayTime, 1000 / c.expected);
    }
  }
}

TEST(AiffAttributes, OddChunksAndFractionalPlayTime) {
  Bytes sound(8 + 66150 * 4, 0);
  Bytes file = Aiff(false, {{"NAME", Bytes{'a', 'b', 'c'}}, {"COMM", Comm(2, 66150, 16, Extended(44100))},
                            {"ANNO", Bytes(5, 'x')}, {"SSND", sound}});
  TStreamAttributes a = Read(file, fkAIFF);
  EXPECT_EQ(a.AIFFInfo.Channels, 2);
  EXPECT_EQ(a.AIFFInfo.SampleFrames, 66150u);
  EXPECT_EQ(a.AIFFInfo.SampleSize, 16);
  EXPECT_EQ(a.SampleCount, 66150);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.5);  // not rounded to 2
  // 264608 sound bytes × 8 / (1.5 s × 1000) ≈ 1411.2, rounded to 1411; dividing by 1.5 × 125 is
  // the same sum. NAME and ANNO have odd bodies, so both carry pads.
  EXPECT_EQ(a.BitRate, uint32_t(std::llround(sound.size() / (1.5 * 125))));
}

TEST(AiffAttributes, AifcCompressionAndShortSound) {
  Bytes file = Aiff(true, {{"FVER", Bytes(4, 0)},
                           {"COMM", Comm(1, 8000, 16, Extended(8000), "sowt", "little \xE9ndian")},
                           {"SSND", Bytes(1000, 0), 16008}});
  TStreamAttributes a = Read(file, fkAIFC);
  // AIFC reports the same source type as AIFF.
  ASSERT_EQ(a.SourceFileType, sftAIFF);
  EXPECT_EQ(a.AIFFInfo.CompressionID, "sowt");
  EXPECT_EQ(a.AIFFInfo.Compression, "little \xC3\xA9ndian");
  // From COMM: 8000 frames at 8000 Hz, although SSND claims 16008 bytes.
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.0);
  // Only the 1000 sound bytes present count towards the bit rate.
  EXPECT_EQ(a.BitRate, 8u);
}

TEST(AiffAttributes, ZeroChannelsLeaveTheDerivedValuesAtZero) {
  TStreamAttributes a = Read(Aiff(false, {{"COMM", Comm(0, 8000, 16, Extended(8000))}, {"SSND", Bytes(16, 0)}}), fkAIFF);
  EXPECT_EQ(a.SourceFileType, sftAIFF);
  EXPECT_EQ(a.PlayTime, 0);
  EXPECT_EQ(a.SampleCount, 0);
  EXPECT_EQ(a.BitRate, 0u);
}

}  // namespace
}  // namespace bexo

namespace bexo {
namespace {

// Found by fuzzing: empty chunks must not turn into empty reads of the stream.
TEST(WavAttributes, EmptyChunks) {
  // Every chunk has size 0, ds64 and fmt included, so none of their fields exist and play time
  // stays 0.
  EXPECT_EQ(Read(Riff("RF64", {{"ds64", {}}, {"fmt ", {}}, {"fact", {}}, {"data", {}}}), fkRF64).PlayTime, 0);
  // An empty COMM leaves channels at 0, while the file still counts as AIFF.
  TStreamAttributes a = Read(Aiff(true, {{"COMM", {}}, {"SSND", {}}}), fkAIFC);
  EXPECT_EQ(a.SourceFileType, sftAIFF);
  EXPECT_EQ(a.AIFFInfo.Channels, 0);
}

}  // namespace
}  // namespace bexo

namespace bexo {
namespace {

// A ds64 size reaching the end of the 64-bit range ends the walk cleanly.
TEST(WavAttributes, HugeDs64SizeEndsTheWalk) {
  // The huge table size for junk ends the walk before fmt, so no channels are read.
  Bytes file = Riff("RF64", {{"ds64", Ds64(0, 0, 0, {{"junk", 0x7FFFFFFFFFFFFFB8ull}})},
                             {"junk", Bytes(4, 0), 0xFFFFFFFF},
                             {"fmt ", Fmt(1, 2, 44100, 16)}});
  TStreamAttributes a = Read(file, fkRF64);
  EXPECT_EQ(a.SourceFileType, sftRF64);
  EXPECT_EQ(a.WAVInfo.Channels, 0);
  // The same holds when the huge size is ds64's data size for a data chunk placed before fmt.
  file = Riff("RF64", {{"ds64", Ds64(0, 0x7FFFFFFFFFFFFFC4ull, 0)}, {"data", Bytes(4, 0), 0xFFFFFFFF},
                       {"fmt ", Fmt(1, 2, 44100, 16)}});
  EXPECT_EQ(Read(file, fkRF64).WAVInfo.Channels, 0);
}

}  // namespace
}  // namespace bexo
