/*
 * Checks the WavPack and Musepack attribute readers against headers built byte by byte, and
 * against two corpus files. The builders WavPack4, Riff, SV8 and SV7 lay out just enough of each
 * header for the readers. Each table test feeds those bytes through a TMemoryStream into
 * ReadFromStream, then compares the decoded channels, rate, sample count and duration. Several
 * tests reuse one attributes object across reads, so a failing read must also clear what an
 * earlier read set. The last two tests use DetectFileKind and LoadFromFile on files named by
 * CorpusFile.
 */
#include "formats/wavpack/WavPackFile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/ByteReader.h"
#include "support/TestSupport.h"
#include "formats/common/FileKind.h"

namespace bexo::test {
namespace {

// One metadata sub-block for WavPack4: an id byte and its payload, which the builder pads to an
// even length.
struct SubBlock {
  uint8_t id;
  std::vector<uint8_t> data;
};

// A WavPack 4/5 block: 32-byte header, metadata sub-blocks, then some padding bytes as "audio".
std::vector<uint8_t> WavPack4(uint32_t flags, uint32_t totalLow, uint8_t totalHigh = 0,
                              std::vector<SubBlock> subs = {}, size_t audio = 200) {
  ByteWriter body;
  for (const auto& s : subs) {
    bool odd = s.data.size() % 2;
    // The length byte counts 16-bit words, rounded up, and 0x40 in the id marks an odd payload: a
    // 3-byte payload is written with length 2 and one zero byte after it.
    body.u8(uint8_t(s.id | (odd ? 0x40 : 0))).u8(uint8_t((s.data.size() + 1) / 2)).append(s.data);
    if (odd) body.u8(0);
  }
  // Zero bytes after the sub-blocks, 200 by default; with 0 the block ends after its sub-blocks,
  // as the "header only" case needs.
  body.zeros(audio);
  ByteWriter w;
  // The size field counts everything after itself: 24 header bytes plus the body. The byte after
  // the zero index byte holds the top eight bits of the 40-bit sample total, and the low 32 bits
  // follow it.
  w.append("wvpk").u32le(uint32_t(24 + body.size())).u16le(0x410).u8(0).u8(totalHigh).u32le(totalLow);
  // Block index, block samples, the flags word that carries channels, sample width and rate index,
  // and a zero checksum.
  w.u32le(0).u32le(4410).u32le(flags).u32le(0).append(body.bytes());
  return w.bytes();
}

// Rate index 9 in flag bits 23 and up, which the cases expect to read as 44100 Hz; index 10 reads
// as 48000 and index 15 as a custom rate.
constexpr uint32_t kRate44100 = 9u << 23;

TEST(WavPack4, HeaderTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    int64_t samples;
    double duration;
  };
  // In the flags, the low two bits give bytes per sample minus one (1 is 16-bit, 2 is 24-bit, 3 is
  // 32-bit), and 4 marks mono. A custom rate with no sub-block reads as 44100, while a 0x27
  // sub-block's three bytes, low first, give 176400. A 0x0D sub-block's first byte sets the
  // channel count. An all-ones total means unknown length and yields 0 samples, and high byte 1
  // with low word 5 expects (1 << 32) + 4 samples.
  const Case cases[] = {
      {"stereo 16-bit", WavPack4(kRate44100 | 1, 88200), 2, 44100, 16, 88200, 2.0},
      {"mono 24-bit", WavPack4(kRate44100 | 4 | 2, 44100), 1, 44100, 24, 44100, 1.0},
      {"48 kHz 32-bit", WavPack4((10u << 23) | 3, 96000), 2, 48000, 32, 96000, 2.0},
      {"custom rate without a rate sub-block", WavPack4((15u << 23) | 1, 44100), 2, 44100, 16, 44100, 1.0},
      {"custom rate 176.4 kHz", WavPack4((15u << 23) | 1, 352800, 0, {{0x27, {0x10, 0xB1, 0x02}}}), 2, 176400, 16,
       352800, 2.0},
      {"5.1 channel info", WavPack4(kRate44100 | 1, 44100, 0, {{0x0D, {6, 0x3F}}}), 6, 44100, 16, 44100, 1.0},
      {"unknown length", WavPack4(kRate44100 | 1, 0xFFFFFFFFu), 2, 44100, 16, 0, 0},
      {"40-bit length", WavPack4(kRate44100 | 1, 5, 1), 2, 44100, 16, (int64_t(1) << 32) + 4,
       double((int64_t(1) << 32) + 4) / 44100},
      {"header only", WavPack4(kRate44100 | 1, 44100, 0, {}, 0), 2, 44100, 16, 44100, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s(c.file);
    TWAVPackAttributes a;
    ASSERT_TRUE(a.ReadFromStream(s, 0));
    EXPECT_TRUE(a.Valid);
    EXPECT_EQ(a.Channels, c.channels);
    EXPECT_EQ(a.SampleRate, c.rate);
    EXPECT_EQ(a.BitsPerSample, c.bits);
    EXPECT_EQ(a.Samples, c.samples);
    EXPECT_NEAR(a.Duration, c.duration, 1e-9);
    // Cases with zero duration must still give a bit rate that is neither infinite nor NaN.
    EXPECT_TRUE(std::isfinite(a.BitRate));
    // The detector must accept every block the reader accepted, the header-only one included.
    EXPECT_TRUE(LooksLikeWavPack(s));
  }
}

TEST(WavPack4, EncoderModeAndBitRate) {
  // Flag 8 together with a 0x25 sub-block is the combination the reader names "hybrid lossy
  // (high)".
  TMemoryStream s(WavPack4(kRate44100 | 1 | 8, 44100, 0, {{0x25, {8, 0, 0}}}));
  TWAVPackAttributes a;
  // The second argument counts tag bytes outside the audio; the bit rate is the remaining bytes in
  // bits over the 1 s duration, in kbit/s, here (size - 100) * 8 / 1000.
  ASSERT_TRUE(a.ReadFromStream(s, 100));
  EXPECT_EQ(a.Encoder, "hybrid lossy (high)");
  EXPECT_NEAR(a.BitRate, (double(s.Size()) - 100) * 8 / 1.0 / 1000, 1e-9);
  EXPECT_EQ(a.ChannelMode(), "Stereo");
  // Tags larger than the file leave no audio bytes, not a negative bit rate.
  ASSERT_TRUE(a.ReadFromStream(s, 1 << 20));
  EXPECT_EQ(a.BitRate, 0);
}

// Wraps data in a minimal RIFF/WAVE file: a 16-byte PCM fmt chunk for 16-bit stereo at 44100 Hz,
// then a data chunk. The RIFF size is 4 for "WAVE", 24 for the fmt chunk with its head and 8 for
// the data head, plus the data.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& data) {
  ByteWriter w;
  w.append("RIFF").u32le(uint32_t(4 + 24 + 8 + data.size())).append("WAVE");
  w.append("fmt ").u32le(16).u16le(1).u16le(2).u32le(44100).u32le(176400).u16le(4).u16le(16);
  w.append("data").u32le(uint32_t(data.size())).append(data);
  return w.bytes();
}

TEST(WavPack3, OnlyWavPackDataCounts) {
  ByteWriter v3;
  // A version 3 WavPack header inside the data chunk, holding a total of 88200 samples; at the fmt
  // chunk's 44100 Hz that gives the expected 2 s.
  v3.append("wvpk").u32le(1000).u16le(3).u16le(0).u16le(0x10 | 0x8000).u16le(0).u32le(88200).zeros(64);
  TMemoryStream wv(Riff(v3.bytes()));
  TWAVPackAttributes a;
  ASSERT_TRUE(a.ReadFromStream(wv, 0));
  EXPECT_EQ(a.Version, 3);
  // Channels, rate and width come from the RIFF fmt chunk; the sample count comes from the WavPack
  // header.
  EXPECT_EQ(a.Channels, 2);
  EXPECT_EQ(a.SampleRate, 44100u);
  EXPECT_EQ(a.BitsPerSample, 16);
  EXPECT_EQ(a.Encoder, "lossless (high mode)");
  EXPECT_NEAR(a.Duration, 2.0, 1e-9);

  // Plain PCM data holds no WavPack marker, so the read fails.
  TMemoryStream pcm(Riff(std::vector<uint8_t>(400, 0x11)));
  EXPECT_FALSE(a.ReadFromStream(pcm, 0));
  // The same object held the version 3 result, so this shows that a failed read clears Valid and
  // Duration.
  EXPECT_FALSE(a.Valid);
  EXPECT_EQ(a.Duration, 0);
}

TEST(WavPack, NotRecognised) {
  // Empty input, a marker with too few bytes after it, and a valid block behind a 10-byte ID3
  // header; with tag offset 0 the reader does not skip the tag, so all three fail.
  std::vector<std::vector<uint8_t>> files = {
      {},
      {'w', 'v', 'p', 'k', 1, 2},
      WavPack4(kRate44100, 100),  // behind a leading tag below
  };
  files[2].insert(files[2].begin(), {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0});
  for (auto& f : files) {
    TMemoryStream s(f);
    TWAVPackAttributes a;
    EXPECT_FALSE(a.ReadFromStream(s, 0));
    EXPECT_FALSE(a.Valid);
  }
}

// ---- Musepack ------------------------------------------------------------------------------------

std::vector<uint8_t> SV8(uint8_t rateIndex, uint8_t channels, std::vector<uint8_t> samples = {0x85, 0xB1, 0x08},
                         std::vector<uint8_t> packetSize = {0x0E}) {
  ByteWriter w;
  // The "SH" packet follows the "MPCK" marker. Its default size 0x0E, that is 14, counts the whole
  // packet: two key bytes, one size byte, four check bytes, version byte 8, three sample-count
  // bytes, the zero beginning-silence byte and the two bytes below.
  w.append("MPCKSH").append(packetSize).u32le(0x12345678).u8(8).append(samples).u8(0);
  // The rate index sits in the top three bits of one byte and channels minus one in the top four
  // bits of the next; the low bits stay constant here.
  w.u8(uint8_t(rateIndex << 5 | 0x1B)).u8(uint8_t((channels - 1) << 4 | 0x0B)).zeros(300);
  return w.bytes();
}

TEST(Musepack, SV8Table) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool valid;
    uint32_t rate;
    uint16_t channels;
    int64_t samples;
    double duration;
  };
  // Sample counts are 7-bit groups, high first, with 0x80 marking a following byte: 0x85, 0xB1,
  // 0x08 gives 5 * 16384 + 49 * 128 + 8 = 88200. The two-byte size 0x80, 0x0F is 15, one more than
  // 14 for its extra byte. Rate indexes 0, 1 and 3 read as 44100, 48000 and 32000. Index 5 still
  // gives a valid stream, but with rate and duration 0. Ten continuation bytes, or a packet cut
  // off after two bytes, are refused.
  const Case cases[] = {
      {"44.1 kHz stereo", SV8(0, 2), true, 44100, 2, 88200, 2.0},
      {"48 kHz mono", SV8(1, 1), true, 48000, 1, 88200, 88200.0 / 48000},
      {"two-byte packet size", SV8(3, 2, {0x85, 0xB1, 0x08}, {0x80, 0x0F}), true, 32000, 2, 88200, 88200.0 / 32000},
      {"rate index 5 is unknown", SV8(5, 2), true, 0, 2, 88200, 0},
      {"size of ten bytes", SV8(0, 2, std::vector<uint8_t>(10, 0x81)), false, 0, 0, 0, 0},
      {"cut short", std::vector<uint8_t>{'M', 'P', 'C', 'K', 'S', 'H', 0x0E, 1, 2}, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s(c.file);
    TMusePackAttributes a;
    EXPECT_EQ(a.ReadFromStream(s, 0, 0), c.valid);
    EXPECT_EQ(a.Valid, c.valid);
    EXPECT_EQ(a.SampleRate, c.rate);
    EXPECT_EQ(a.Channels, c.channels);
    EXPECT_EQ(a.Samples, c.samples);
    EXPECT_NEAR(a.Duration, c.duration, 1e-9);
    EXPECT_TRUE(std::isfinite(a.BitRate));
    // Valid SV8 reads report version string "8", an empty channel mode and profile, and no
    // corruption.
    if (c.valid) {
      EXPECT_TRUE(a.SV8);
      EXPECT_EQ(a.StreamStreamVersionString(), "8");
      EXPECT_EQ(a.ChannelMode(), "");
      EXPECT_EQ(a.Profile(), "");
      EXPECT_FALSE(a.Corrupted());
    }
  }
}

// A 32-byte SV7 header: "MP+" with version byte 7, the frame count low byte first, profile bits in
// byte 10, joint stereo as 0x40 in byte 11 and the encoder version in byte 27. It is followed by
// 20000 bytes of 0x55.
std::vector<uint8_t> SV7(uint8_t profileBits, uint8_t encoder, uint32_t frames, bool joint = true) {
  std::vector<uint8_t> h(32, 0);
  h[0] = 'M', h[1] = 'P', h[2] = '+', h[3] = 0x07;
  h[4] = uint8_t(frames), h[5] = uint8_t(frames >> 8), h[6] = uint8_t(frames >> 16), h[7] = uint8_t(frames >> 24);
  h[10] = profileBits;
  h[11] = joint ? 0x40 : 0;
  h[27] = encoder;
  h.resize(32 + 20000, 0x55);
  return h;
}

TEST(Musepack, SV7Profiles) {
  // Profile bits 0xA0 read as "Standard" and encoder byte 116 as "1.16 Beta"; the duration is 100
  // frames of 1152 samples at 44100 Hz, about 2.61 s.
  TMemoryStream s(SV7(0xA0, 116, 100));
  TMusePackAttributes a;
  ASSERT_TRUE(a.ReadFromStream(s, 0, 0));
  EXPECT_EQ(a.StreamStreamVersionString(), "7.0");
  EXPECT_EQ(a.Profile(), "Standard");
  EXPECT_EQ(a.ChannelMode(), "Joint Stereo");
  EXPECT_EQ(a.Encoder, "1.16 Beta");
  EXPECT_EQ(a.Channels, 2);
  EXPECT_NEAR(a.Duration, 100 * 1152 / 44100.0, 1e-9);

  TMemoryStream r(SV7(0x00, 110, 100));
  ASSERT_TRUE(a.ReadFromStream(r, 0, 0));
  EXPECT_EQ(a.Encoder, "1.1 Release");
  // Profile bits 0 read as "Unknown", and encoder byte 110 as "1.1 Release".
  EXPECT_EQ(a.Profile(), "Unknown");

  TMemoryStream none(SV7(0x00, 0, 100));
  // An encoder byte of 0 makes the read fail.
  EXPECT_FALSE(a.ReadFromStream(none, 0, 0));
}

TEST(Musepack, OldSignatureNeedsFramesAndASaneBitRate) {
  // Builds a header in the older layout: a 32-bit first word, then the frame count, the encoder at
  // byte 27 and zeros elsewhere.
  auto old = [](uint32_t w0, uint32_t frames, uint8_t encoder) {
    std::vector<uint8_t> h(32 + 4000, 0x00);
    h[0] = uint8_t(w0), h[1] = uint8_t(w0 >> 8), h[2] = uint8_t(w0 >> 16), h[3] = uint8_t(w0 >> 24);
    h[4] = uint8_t(frames), h[5] = uint8_t(frames >> 8), h[6] = uint8_t(frames >> 16), h[7] = uint8_t(frames >> 24);
    h[27] = encoder;
    return h;
  };
  // Version 5 (bits 1-4 of byte 1 = 7), 128 kbit/s in the top bits, 10 frames.
  uint32_t w0 = (128u << 23) | (7u << 9);
  TMusePackAttributes a;
  TMemoryStream good(old(w0, 10, 11));
  ASSERT_TRUE(a.ReadFromStream(good, 0, 0));
  EXPECT_EQ(a.StreamVersion, 5);
  // In this layout BitRate comes straight from the header's top bits.
  EXPECT_EQ(a.BitRate, 128);
  TMemoryStream noFrames(old(w0, 0, 11));
  // Zero frames are refused.
  EXPECT_FALSE(a.ReadFromStream(noFrames, 0, 0));
  TMemoryStream silly(old((1u << 23) | (7u << 9), 10, 11));
  // A header bit rate of 1 kbit/s is refused.
  EXPECT_FALSE(a.ReadFromStream(silly, 0, 0));
}

TEST(Musepack, FoundBehindALeadingTag) {
  auto f = SV8(0, 2);
  // A 10-byte ID3v2 header whose size bytes give 10, so with its 10 zero body bytes the tag spans
  // 20 bytes.
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10};
  tag.resize(20, 0);
  f.insert(f.begin(), tag.begin(), tag.end());
  TMemoryStream s(f);
  TMusePackAttributes a;
  // With offset 0 the reader does not look past the tag; given 20 it starts at the SV8 marker, and
  // DetectFileKind finds the stream without being told the offset.
  EXPECT_FALSE(a.ReadFromStream(s, 0, 0));
  EXPECT_TRUE(a.ReadFromStream(s, 20, 0));
  EXPECT_EQ(DetectFileKind(s), fkMusepack);
}

// The corpus files against what their encoders were given.
TEST(WavPackCorpus, WavPackAndMusepackAttributes) {
  struct Case {
    const char* file;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    double seconds;
  } cases[] = {{"p31-wavpack-16-stereo.wv", 2, 44100, 16, 66150 / 44100.0},
               {"p32-musepack-sv8-q5.mpc", 2, 44100, 0, 88200 / 44100.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = CorpusFile(c.file).string();
    TWAVPackAttributes w;
    TMusePackAttributes m;
    if (c.bits) {
      ASSERT_TRUE(w.LoadFromFile(path, 0));
      EXPECT_EQ(w.Channels, c.channels);
      EXPECT_EQ(w.SampleRate, c.rate);
      EXPECT_EQ(w.BitsPerSample, c.bits);
      // Duration may differ from what the encoder was given by 0.5 percent.
      EXPECT_NEAR(w.Duration, c.seconds, c.seconds * 0.005);
    } else {
      ASSERT_TRUE(m.LoadFromFile(path, 0, 0));
      EXPECT_EQ(m.Channels, c.channels);
      EXPECT_EQ(m.SampleRate, c.rate);
      EXPECT_NEAR(m.Duration, c.seconds, c.seconds * 0.005);
    }
  }
}

TEST(WavPackCorpus, Mp3FilesAreNeitherWavPackNorMusepack) {
  for (const char* f : {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p08-mpeg1-l3-lyrics3v2-id3v11.mp3",
                        "p09-mpeg1-l3-notags.mp3", "p10-mpeg1-l3-id3v11-only.mp3"}) {
    SCOPED_TRACE(f);
    // DetectFileKind must class each of these files as fkMPEG, and so as neither WavPack nor
    // Musepack.
    EXPECT_EQ(DetectFileKind(CorpusFile(f).string()), fkMPEG);
  }
}

}  // namespace
}  // namespace bexo::test
