// DSF and DFF attributes from byte-built files: bit order, DST frame rates, format versions, any
// channel count, odd chunks and zero divisors.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/Stream.h"
#include "formats/id3v2/StreamAttributes.h"

namespace bexo {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a minimal DSF file: a 28-byte DSD chunk with zero file size and metadata pointer, a
// 52-byte fmt chunk, and a data chunk of 8192 zero bytes whose size counts its 12-byte header. The
// channel type field is 1 for one channel and 2 for any other count.
Bytes Dsf(uint32_t channels, uint32_t rate, uint32_t bits, uint64_t samples) {
  ByteWriter w;
  w.append("DSD ").u64le(28).u64le(0).u64le(0);
  w.append("fmt ").u64le(52).u32le(1).u32le(0).u32le(channels == 1 ? 1 : 2).u32le(channels).u32le(rate);
  w.u32le(bits).u64le(samples).u32le(4096).u32le(0);
  w.append("data").u64le(12 + 8192).zeros(8192);
  return w.bytes();
}

// Reads from memory, passing the end of a leading tag, and returns what ReadStreamAttributes left
// in a default-constructed TStreamAttributes.
TStreamAttributes Read(const Bytes& bytes, TFileKind kind, int64_t tagEnd = 0) {
  TMemoryStream s(bytes);
  TStreamAttributes a;
  ReadStreamAttributes(s, kind, tagEnd, a);
  return a;
}

// 4233600 samples over 2822400 Hz give 1.5 s; the bit rate is 2 channels × 2822400 × 1 bit =
// 5644.8 kbit/s, rounded to 5645, and both show in DSFInfo and in the shared fields.
TEST(DsfAttributes, FormatChunk) {
  TStreamAttributes a = Read(Dsf(2, 2822400, 1, 4233600), fkDSF);
  ASSERT_EQ(a.SourceFileType, sftDSF);
  const TDSFInfo& f = a.DSFInfo;
  EXPECT_EQ(f.FormatVersion, 1u);
  EXPECT_EQ(f.ChannelType, dsfctStereo);
  EXPECT_EQ(f.ChannelNumber, 2u);
  EXPECT_EQ(f.SamplingFrequency, 2822400u);
  EXPECT_EQ(f.BitsPerSample, 1u);
  EXPECT_FALSE(f.MSBFirst);
  EXPECT_EQ(f.SampleCount, 4233600u);
  EXPECT_EQ(f.BlockSizePerChannel, 4096u);
  EXPECT_DOUBLE_EQ(f.PlayTime, 1.5);
  EXPECT_EQ(f.BitRate(), 5645u);
  EXPECT_EQ(a.BitRate, 5645u);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.5);
}

// A bits field of 8 is read as one-bit samples stored most significant bit first, so BitsPerSample
// reads back as 1.
TEST(DsfAttributes, EightBitsMarkMsbFirstOneBitData) {
  TStreamAttributes a = Read(Dsf(2, 2822400, 8, 2822400), fkDSF);
  EXPECT_EQ(a.DSFInfo.BitsPerSample, 1u);
  EXPECT_TRUE(a.DSFInfo.MSBFirst);
  EXPECT_EQ(a.BitRate, 5645u);  // from one bit a sample, not eight
}

// Each case zeroes one factor: a zero rate blanks both results, zero channels still give samples
// over rate (1.0 s) but no bit rate, and zero samples blank both.
TEST(DsfAttributes, ZeroDivisorsGiveZero) {
  TStreamAttributes a = Read(Dsf(2, 0, 1, 2822400), fkDSF);
  EXPECT_EQ(a.PlayTime, 0);
  EXPECT_EQ(a.BitRate, 0u);
  a = Read(Dsf(0, 2822400, 1, 2822400), fkDSF);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.0);
  EXPECT_EQ(a.BitRate, 0u);
  a = Read(Dsf(2, 2822400, 1, 0), fkDSF);
  EXPECT_EQ(a.PlayTime, 0);
  EXPECT_EQ(a.BitRate, 0u);
  // A DSD chunk size pointing past the file leaves the attributes empty.
  Bytes bad = Dsf(2, 2822400, 1, 2822400);
  // Byte 10 is the seventh byte of the little-endian DSD chunk size at offsets 4 to 11, so the
  // size grows from 28 by 0xFF × 2^48.
  bad[10] = 0xFF;
  a = Read(bad, fkDSF);
  EXPECT_EQ(a.SourceFileType, sftDSF);
  EXPECT_EQ(a.DSFInfo.SamplingFrequency, 0u);
}

// Defaults describe an uncompressed stereo DSD64 file of format 1.5 with no sound data; soundBytes
// sizes the DSD chunk or, for DST, the DSTF chunk.
struct DffSpec {
  uint8_t version[2] = {1, 5};
  uint32_t rate = 2822400;
  uint16_t channels = 2;
  const char* compression = "DSD ";
  uint64_t soundBytes = 0;
  uint32_t dstFrames = 0;
  uint16_t dstRate = 0;
  bool oddComment = false;
};

// Writes a chunk with a 64-bit big-endian size; an odd body gets a zero pad byte that the size
// does not count, so a 3-byte body takes 12 + 3 + 1 bytes.
void Chunk64(ByteWriter& w, const char* id, const Bytes& body) {
  w.append(id).u64be(body.size()).append(body);
  if (body.size() % 2) w.u8(0);
}

// The FRM8 size is written as 0 and patched once the whole form is built.
Bytes Dff(const DffSpec& s) {
  ByteWriter w;
  w.append("FRM8").u64be(0).append("DSD ");
  Chunk64(w, "FVER", Bytes{s.version[0], s.version[1], 0, 0});
  if (s.oddComment) Chunk64(w, "COMT", Bytes{'a', 'b', 'c'});
  ByteWriter prop;
  prop.append("SND ");
  {
    ByteWriter fs;
    fs.u32be(s.rate);
    Chunk64(prop, "FS  ", fs.bytes());
    ByteWriter ch;
    ch.u16be(s.channels);
    // Each channel gets a four-character ID, C000 to C009 and then repeating, so the CHNL body is
    // 2 + 4 × channels bytes.
    for (int i = 0; i < s.channels; ++i) ch.append("C00" + std::to_string(i % 10));
    Chunk64(prop, "CHNL", ch.bytes());
    ByteWriter cm;
    // The stored text is "not compressed" even for DST; the expected names follow the compression
    // ID instead.
    cm.append(s.compression).u8(14).append("not compressed").u8(0);
    Chunk64(prop, "CMPR", cm.bytes());
    Chunk64(prop, "ABSS", Bytes(8, 0));
    Chunk64(prop, "LSCO", Bytes(2, 0));
  }
  Chunk64(w, "PROP", prop.bytes());
  if (std::string(s.compression) == "DST ") {
    ByteWriter dst;
    dst.append("FRTE").u64be(6).u32be(s.dstFrames).u16be(s.dstRate);
    dst.append("DSTF").u64be(s.soundBytes).zeros(s.soundBytes);
    Chunk64(w, "DST ", dst.bytes());
  } else {
    Chunk64(w, "DSD ", Bytes(s.soundBytes, 0x69));
  }
  Chunk64(w, "DIIN", Bytes(4, 0));
  Bytes b = w.bytes();
  ByteWriter size;
  // The form size leaves out the 4-byte ID and the 8-byte size field.
  size.u64be(b.size() - 12);
  std::copy(size.bytes().begin(), size.bytes().end(), b.begin() + 4);
  return b;
}

TEST(DffAttributes, OneAndAHalfSecondsOfStereo) {
  DffSpec s;
  // 2822400 × 1.5 samples × 2 channels / 8 = 1058400 bytes, read back as 1058400 × 8 / 2 = 4233600
  // samples.
  s.soundBytes = 2822400 * 3 / 2 * 2 / 8;
  TStreamAttributes a = Read(Dff(s), fkDFF);
  ASSERT_EQ(a.SourceFileType, sftDFF);
  const TDFFInfo& d = a.DFFInfo;
  EXPECT_EQ(d.FormatVersion, "1.5");
  EXPECT_EQ(d.SampleRate, 2822400u);
  EXPECT_EQ(d.ChannelNumber, 2);
  EXPECT_EQ(d.CompressionName, "Not Compressed");
  EXPECT_EQ(d.SoundDataLength, s.soundBytes);
  // Every sample counts and the length keeps its fraction.
  EXPECT_EQ(d.SampleCount, 4233600u);
  EXPECT_DOUBLE_EQ(d.PlayTime, 1.5);
  EXPECT_EQ(d.BitRate, 5645u);
  EXPECT_DOUBLE_EQ(d.Ratio, 1.0);
  EXPECT_EQ(a.SampleCount, 4233600);
  EXPECT_DOUBLE_EQ(a.PlayTime, 1.5);
  EXPECT_EQ(a.BitRate, 5645u);
}

// In the last case 7 bytes hold 56 bits over 3 channels, truncated to 18 samples; 3 × 2822400 /
// 1000 = 8467.2 rounds to 8467 kbit/s.
TEST(DffAttributes, AnyChannelCountAndShortSound) {
  struct Case {
    uint16_t channels;
    uint64_t bytes;
    uint64_t samples;
    double playTime;
    uint32_t bitRate;
  } cases[] = {
      {1, 352800, 2822400, 1.0, 2822},
      {6, 2116800, 2822400, 1.0, 16934},
      {2, 352800, 1411200, 0.5, 5645},  // under one second still counts
      {3, 7, 18, 18 / 2822400.0, 8467},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    DffSpec s;
    s.channels = c.channels;
    s.soundBytes = c.bytes;
    TDFFInfo d = Read(Dff(s), fkDFF).DFFInfo;
    EXPECT_EQ(d.SampleCount, c.samples);
    EXPECT_DOUBLE_EQ(d.PlayTime, c.playTime);
    EXPECT_EQ(d.BitRate, c.bitRate);
    EXPECT_NEAR(d.Ratio, double(c.bytes) / (c.channels / 8.0 * c.samples), 1e-12);
  }
}

// Only 1.0, 1.3, 1.4 and 1.5 are named; 1.2 and 2.0 read back as an empty string.
TEST(DffAttributes, FormatVersions) {
  struct Case {
    uint8_t major, minor;
    const char* text;
  } cases[] = {{1, 0, "1.0"}, {1, 2, ""}, {1, 3, "1.3"}, {1, 4, "1.4"}, {1, 5, "1.5"}, {2, 0, ""}};
  for (const Case& c : cases) {
    DffSpec s;
    s.version[0] = c.major;
    s.version[1] = c.minor;
    s.soundBytes = 16;
    EXPECT_EQ(Read(Dff(s), fkDFF).DFFInfo.FormatVersion, c.text) << int(c.major) << "." << int(c.minor);
  }
}

// 113 frames at 75 a second give 1.50667 s, so 2822400 × 113 / 75 = 4252416 samples and 1063104
// uncompressed bytes, 705600 bytes a second, 5645 kbit/s after rounding.
TEST(DffAttributes, DstFrameRate) {
  DffSpec s;
  s.compression = "DST ";
  s.dstFrames = 113;
  s.dstRate = 75;
  s.soundBytes = 5000;
  TDFFInfo d = Read(Dff(s), fkDFF).DFFInfo;
  EXPECT_EQ(d.CompressionName, "DST Encoded");
  EXPECT_EQ(d.DSTFramesCount, 113u);
  EXPECT_EQ(d.DSTFramesRate, 75);
  EXPECT_DOUBLE_EQ(d.PlayTime, 113 / 75.0);
  uint64_t samples = uint64_t(std::llround(2822400 * (113 / 75.0)));
  EXPECT_EQ(d.SampleCount, samples);
  EXPECT_EQ(d.BitRate, uint32_t(std::llround(samples * 2 / 8.0 / (113 / 75.0) / 125)));
  EXPECT_DOUBLE_EQ(d.Ratio, double(d.SoundDataLength) / (2 / 8.0 * samples));
  // A zero frame rate leaves the length unknown.
  s.dstRate = 0;
  d = Read(Dff(s), fkDFF).DFFInfo;
  EXPECT_EQ(d.PlayTime, 0);
  EXPECT_EQ(d.BitRate, 0u);
}

TEST(DffAttributes, ZeroRateOrChannelsGiveZero) {
  for (auto [rate, channels] : {std::pair<uint32_t, uint16_t>{0, 2}, {2822400, 0}}) {
    DffSpec s;
    s.rate = rate;
    s.channels = channels;
    s.soundBytes = 1000;
    TDFFInfo d = Read(Dff(s), fkDFF).DFFInfo;
    EXPECT_EQ(d.SampleCount, 0u);
    EXPECT_EQ(d.PlayTime, 0);
    EXPECT_EQ(d.BitRate, 0u);
    EXPECT_EQ(d.Ratio, 0);
  }
}

TEST(DffAttributes, OddChunkLeadingTagAndForeignStreams) {
  DffSpec s;
  s.oddComment = true;
  s.soundBytes = 705600;
  Bytes dff = Dff(s);
  // The 3-byte COMT chunk and its pad byte must be skipped exactly for 705600 bytes × 8 / 2
  // channels = 2822400 samples.
  EXPECT_EQ(Read(dff, fkDFF).DFFInfo.SampleCount, 2822400u);

  // A leading ID3v2 tag is passed over by the stream loader.
  Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  tagged.resize(30, 0);
  tagged.insert(tagged.end(), dff.begin(), dff.end());
  TMemoryStream stream(tagged);
  TDFFInfo d;
  ASSERT_TRUE(d.LoadFromStream(stream));
  EXPECT_DOUBLE_EQ(d.PlayTime, 1.0);
  EXPECT_EQ(Read(tagged, fkDFF, 30).SourceFileType, sftDFF);

  TMemoryStream other(Bytes{'F', 'R', 'M', '8', 0, 0, 0, 0, 0, 0, 0, 4, 'D', 'S', 'T', 'X'});
  EXPECT_FALSE(d.LoadFromStream(other));
  // d still held 2822400 Hz from the tagged load, so a refused load also resets the fields.
  EXPECT_EQ(d.SampleRate, 0u);
}

}  // namespace
}  // namespace bexo

namespace bexo {
namespace {

// Found by fuzzing: empty chunks must not turn into empty reads of the stream.
TEST(DffAttributes, EmptyChunks) {
  ByteWriter w;
  // FVER, PROP and the sound chunk all declare empty bodies, so the version stays empty and no
  // play time follows.
  w.append("FRM8").u64be(0).append("DSD ").append("FVER").u64be(0).append("PROP").u64be(0);
  w.append("DSD ").u64be(0);
  TStreamAttributes a = Read(w.bytes(), fkDFF);
  EXPECT_EQ(a.SourceFileType, sftDFF);
  EXPECT_EQ(a.DFFInfo.FormatVersion, "");
  EXPECT_EQ(a.PlayTime, 0);
}

}  // namespace
}  // namespace bexo

namespace bexo {
namespace {

// Found by fuzzing: a chunk size reaching the end of the 64-bit range ends the walk cleanly.
TEST(DffAttributes, HugeChunkSize) {
  ByteWriter w;
  w.append("FRM8").u64be(0).append("DSD ").append("FVER").u64be(0);
  // The file ends right after the PROP form type, so the declared body lies far past the data; the
  // walk must stop yet still report DFF.
  w.append("PROP").u64be(0x7FFFFFFFFFFFFFD3ull).append("SND ");
  EXPECT_EQ(Read(w.bytes(), fkDFF).SourceFileType, sftDFF);
}

}  // namespace
}  // namespace bexo
