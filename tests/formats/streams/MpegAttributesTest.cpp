// MPEG audio attributes from byte-built streams: every version and layer, Xing/Info with the encoder
// block, VBRI, garbage and false syncs before the first frame, trailing tags and the kinds that must
// never be searched.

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

// versionBits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layerBits: 3 Layer I, 2 Layer II, 1 Layer III;
// mode: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono.
uint32_t Header(int versionBits, int layerBits, int bitrateIndex, int rateIndex, int mode = 1, bool pad = false) {
  return 0xFFE00000u | uint32_t(versionBits) << 19 | uint32_t(layerBits) << 17 | 1u << 16 |
         uint32_t(bitrateIndex) << 12 | uint32_t(rateIndex) << 10 | uint32_t(pad) << 9 | uint32_t(mode) << 6;
}

uint32_t FrameLength(uint32_t header) {
  TMPEGHeader h;
  EXPECT_TRUE(DecodeMPEGHeader(header, h));
  return h.FrameSize;
}

Bytes Frame(uint32_t header) {
  Bytes f(FrameLength(header), 0x55);
  f[0] = uint8_t(header >> 24);
  f[1] = uint8_t(header >> 16);
  f[2] = uint8_t(header >> 8);
  f[3] = uint8_t(header);
  return f;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes Frames(uint32_t header, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) Append(out, Frame(header));
  return out;
}

// A first frame carrying a Xing/Info header with frame and byte counts, a table of contents,
// a quality value, the encoder text and the encoder block with delay and padding.
Bytes XingFrame(uint32_t header, const char* tag, uint32_t frames, const char* encoder, uint32_t delay,
                uint32_t padding, size_t sideInfo = 32) {
  Bytes f = Frame(header);
  ByteWriter w;
  w.append(std::string_view(tag, 4)).u32be(0x0F).u32be(frames).u32be(123456).zeros(100).u32be(57);
  std::string enc(encoder);
  enc.resize(9, ' ');
  w.append(enc);
  w.u8(0x13).u8(195).u32be(0x3F800000u).u16be(0).u16be(0).u8(0x21).u8(128);
  w.u24be(delay << 12 | padding);
  w.u8(0).u8(0).u16be(0).u32be(999).u16be(0).u16be(0);
  std::copy(w.bytes().begin(), w.bytes().end(), f.begin() + 4 + sideInfo);
  return f;
}

TStreamAttributes Read(const Bytes& bytes, TFileKind kind = fkMPEG, int64_t tagEnd = 0,
                       const TStreamAttributeOptions& opt = {}) {
  TMemoryStream s(bytes);
  TStreamAttributes a;
  ReadStreamAttributes(s, kind, tagEnd, a, opt);
  return a;
}

struct LayerCase {
  int versionBits, layerBits;
  TMPEGVersion version;
  TMPEGLayer layer;
  uint32_t bitRate, sampleRate, frameSize, samplesPerFrame;
};

// Bit-rate index 9 and sample-rate index 0 in every version and layer.
const LayerCase kLayers[] = {
    {3, 3, tmpegv1, tmpegl1, 288, 44100, 312, 384},  {3, 2, tmpegv1, tmpegl2, 160, 44100, 522, 1152},
    {3, 1, tmpegv1, tmpegl3, 128, 44100, 417, 1152}, {2, 3, tmpegv2, tmpegl1, 144, 22050, 312, 384},
    {2, 2, tmpegv2, tmpegl2, 80, 22050, 522, 1152},  {2, 1, tmpegv2, tmpegl3, 80, 22050, 261, 576},
    {0, 3, tmpegv25, tmpegl1, 144, 11025, 624, 384}, {0, 2, tmpegv25, tmpegl2, 80, 11025, 1044, 1152},
    {0, 1, tmpegv25, tmpegl3, 80, 11025, 522, 576},
};

TEST(MpegAttributes, EveryVersionAndLayerWithoutVbrHeader) {
  for (const LayerCase& c : kLayers) {
    SCOPED_TRACE(testing::Message() << "version bits " << c.versionBits << " layer bits " << c.layerBits);
    uint32_t h = Header(c.versionBits, c.layerBits, 9, 0, 3);
    Bytes file = Frames(h, 40);
    TStreamAttributes a = Read(file);
    ASSERT_EQ(a.SourceFileType, sftMPEG);
    const TMPEGHeader& m = a.MPEGInfo;
    EXPECT_EQ(m.Position, 0);
    EXPECT_EQ(m.Header, h);
    EXPECT_EQ(m.Version, c.version);
    EXPECT_EQ(m.Layer, c.layer);
    EXPECT_EQ(m.BitRate, c.bitRate);
    EXPECT_EQ(m.SampleRate, c.sampleRate);
    EXPECT_EQ(m.FrameSize, c.frameSize);
    EXPECT_EQ(m.ChannelMode, tmpegcmMono);
    EXPECT_EQ(SamplesPerFrame(m), c.samplesPerFrame);
    EXPECT_FALSE(m.VBR);
    // Without a frame count the length follows from the bytes and the header's bit rate.
    EXPECT_EQ(a.SampleCount, 0);
    EXPECT_DOUBLE_EQ(a.PlayTime, 40.0 * c.frameSize * 8 / (c.bitRate * 1000.0));
    EXPECT_EQ(a.BitRate, c.bitRate);
    EXPECT_DOUBLE_EQ(FramePlayTime(a), double(c.samplesPerFrame) / c.sampleRate);
  }
}

TEST(MpegAttributes, HeaderFieldsDecode) {
  // MPEG-2.5, rate index 0 is 11025 Hz; joint stereo with M/S; copyright, original, emphasis 50/15.
  uint32_t h = Header(0, 1, 8, 0, 1, true) | 0x100 | 2u << 4 | 1u << 3 | 1u << 2 | 1u;
  TMPEGHeader m;
  ASSERT_TRUE(DecodeMPEGHeader(h, m));
  EXPECT_EQ(m.SampleRate, 11025u);
  EXPECT_TRUE(m.Padding);
  EXPECT_TRUE(m._Private);
  EXPECT_EQ(m.ChannelMode, tmpegcmJointStereo);
  EXPECT_EQ(m.ModeExtension, tmpegmeMS);
  EXPECT_TRUE(m.Copyrighted);
  EXPECT_TRUE(m.Original);
  EXPECT_EQ(m.Emphasis, tmpege5015);
  EXPECT_FALSE(m.CRC);
  EXPECT_TRUE(DecodeMPEGHeader(h & ~0x10000u, m));
  EXPECT_TRUE(m.CRC);
  // Dual channel has no mode extension.
  ASSERT_TRUE(DecodeMPEGHeader(Header(3, 1, 9, 0, 2) | 3u << 4, m));
  EXPECT_EQ(m.ChannelMode, tmpegcmDualChannel);
  EXPECT_EQ(m.ModeExtension, tmpegmeNone);
  // Free format (index 0), index 15, reserved version, reserved layer and rate index 3 are refused.
  for (uint32_t bad : {Header(3, 1, 0, 0), Header(3, 1, 15, 0), Header(1, 1, 9, 0), Header(3, 0, 9, 0),
                       Header(3, 1, 9, 3)})
    EXPECT_FALSE(DecodeMPEGHeader(bad, m)) << std::hex << bad;
}

struct EncoderCase {
  const char* tag;
  const char* encoder;
  uint32_t delay, padding;
  bool countsDelay;
};

TEST(MpegAttributes, XingAndInfoWithEncoderBlock) {
  const EncoderCase cases[] = {
      {"Xing", "LAME3.100", 577, 1200, true}, {"Info", "LAME3.100", 577, 1200, true},
      {"Xing", "Lavc58.54", 1105, 300, true}, {"Xing", "Lavf60.3", 576, 0, true},
      {"Xing", "GOGO1.0", 577, 1200, false},  {"Info", "", 577, 1200, false},
  };
  for (const EncoderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tag << " " << c.encoder);
    uint32_t h = Header(3, 1, 9, 0, 1);
    Bytes file = XingFrame(h, c.tag, 100, c.encoder, c.delay, c.padding);
    // The frames behind the header vary in bit rate, as in a VBR stream.
    for (int i = 0; i < 100; ++i) Append(file, Frame(Header(3, 1, i % 2 ? 11 : 7, 0, 1)));
    TStreamAttributes a = Read(file);
    ASSERT_EQ(a.SourceFileType, sftMPEG);
    const TMPEGHeader& m = a.MPEGInfo;
    bool xing = std::string(c.tag) == "Xing";
    EXPECT_EQ(m.HasXing, xing);
    EXPECT_EQ(m.HasInfo, !xing);
    EXPECT_EQ(m.VBR, xing);
    EXPECT_EQ(m.FrameCount, 100);
    EXPECT_EQ(m.Bytes, 123456);
    EXPECT_EQ(m.Quality, 57u);
    int64_t samples = 100 * 1152;
    if (c.countsDelay) {
      EXPECT_EQ(m.EncoderDelay, c.delay);
      EXPECT_EQ(m.EncoderPadding, c.padding);
      EXPECT_EQ(m.InfoTagRevision, 1);
      EXPECT_EQ(m.VBRMethod, 3);
      EXPECT_EQ(m.LowpassFilterValue, 19500u);
      EXPECT_FLOAT_EQ(m.PeakSignalSmplitude, 1.0f);
      EXPECT_EQ(m.MusicLength, 999u);
      samples -= c.delay + c.padding;
    } else {
      EXPECT_EQ(m.EncoderDelay, 0u);
      EXPECT_EQ(m.EncoderPadding, 0u);
    }
    EXPECT_EQ(m.EncoderShortVersionString, std::string(c.encoder));
    EXPECT_EQ(a.SampleCount, samples);
    EXPECT_DOUBLE_EQ(a.PlayTime, samples / 44100.0);
    if (xing)
      EXPECT_EQ(a.BitRate, uint32_t(std::llround(double(file.size()) / (a.PlayTime * 125))));
    else
      EXPECT_EQ(a.BitRate, 128u);
  }
}

TEST(MpegAttributes, XingSitsBehindTheSideInformation) {
  struct Case {
    int versionBits, mode;
    size_t sideInfo;
  } cases[] = {{3, 3, 17}, {3, 0, 32}, {2, 3, 9}, {2, 1, 17}, {0, 3, 9}};
  for (const Case& c : cases) {
    uint32_t h = Header(c.versionBits, 1, 14, 0, c.mode);
    Bytes file = XingFrame(h, "Xing", 10, "LAME3.99r", 0, 0, c.sideInfo);
    Append(file, Frames(h, 10));
    TStreamAttributes a = Read(file);
    EXPECT_TRUE(a.MPEGInfo.HasXing) << c.versionBits << "/" << c.mode;
    EXPECT_EQ(a.MPEGInfo.FrameCount, 10);
  }
}

TEST(MpegAttributes, DelayAndPaddingLargerThanTheSamplesGiveZero) {
  uint32_t h = Header(3, 1, 9, 0);
  Bytes file = XingFrame(h, "Info", 1, "LAME3.100", 4095, 4095);
  Append(file, Frames(h, 2));
  TStreamAttributes a = Read(file);
  EXPECT_EQ(a.MPEGInfo.FrameCount, 1);
  EXPECT_EQ(a.SampleCount, 0);
  EXPECT_EQ(a.PlayTime, 0);
}

TEST(MpegAttributes, VbriHeader) {
  uint32_t h = Header(3, 1, 9, 1);  // 48 kHz
  Bytes file = Frame(h);
  ByteWriter w;
  w.append("VBRI").u16be(1).u16be(1000).u16be(75).u32be(200000).u32be(50);
  std::copy(w.bytes().begin(), w.bytes().end(), file.begin() + 36);
  Append(file, Frames(h, 50));
  TStreamAttributes a = Read(file);
  EXPECT_TRUE(a.MPEGInfo.HasVBRI);
  EXPECT_TRUE(a.MPEGInfo.VBR);
  EXPECT_EQ(a.MPEGInfo.Quality, 75u);
  EXPECT_EQ(a.MPEGInfo.Bytes, 200000);
  EXPECT_EQ(a.MPEGInfo.FrameCount, 50);
  EXPECT_EQ(a.SampleCount, 50 * 1152);
  EXPECT_DOUBLE_EQ(a.PlayTime, 50 * 1152 / 48000.0);
}

TEST(MpegAttributes, SearchStartsAtTheTagEndAndSkipsGarbageAndFalseSyncs) {
  uint32_t h = Header(3, 1, 9, 0);
  // A tag region that itself holds two confirmed frames of another rate: they must not count.
  Bytes tag(10, 0);
  Append(tag, Frames(Header(3, 1, 9, 1), 2));
  Bytes garbage(1000, 0x00);
  // A valid-looking header whose follower one frame further on is garbage.
  uint32_t lone = Header(2, 1, 5, 0);
  for (int i = 0; i < 4; ++i) garbage[100 + i] = uint8_t(lone >> (24 - 8 * i));
  garbage[600] = 0xFF;
  garbage[601] = 0xFB;  // a bare sync with a free-format bit rate
  Bytes file = tag;
  Append(file, garbage);
  Append(file, Frames(h, 20));
  TStreamAttributes a = Read(file, fkMPEG, int64_t(tag.size()));
  ASSERT_EQ(a.SourceFileType, sftMPEG);
  EXPECT_EQ(a.MPEGInfo.Position, int64_t(tag.size() + garbage.size()));
  EXPECT_EQ(a.MPEGInfo.SampleRate, 44100u);
  // Content sniffing gives up sooner than this search: unknown content is still searched.
  EXPECT_EQ(Read(file, fkUnknown, int64_t(tag.size())).SourceFileType, sftMPEG);
}

TEST(MpegAttributes, GarbageLongerThanTheSearchLengthIsNotSearched) {
  Bytes file(5000, 0x11);
  Append(file, Frames(Header(3, 1, 9, 0), 20));
  EXPECT_EQ(Read(file).SourceFileType, sftUnknown);
  TStreamAttributeOptions longer;
  longer.MPEGSearchLength = 6000;
  EXPECT_EQ(Read(file, fkMPEG, 0, longer).SourceFileType, sftMPEG);
  // The last position tried is start + search length.
  TStreamAttributeOptions exact;
  exact.MPEGSearchLength = 5000;
  EXPECT_EQ(Read(file, fkMPEG, 0, exact).MPEGInfo.Position, 5000);
  exact.MPEGSearchLength = 4999;
  EXPECT_EQ(Read(file, fkMPEG, 0, exact).SourceFileType, sftUnknown);
}

TEST(MpegAttributes, OtherKindsGetNoMpegAttributes) {
  Bytes file = Frames(Header(3, 1, 9, 0), 20);
  for (TFileKind k : {fkFLAC, fkOggFLAC, fkVorbis, fkOpus, fkTheora, fkMP4, fkWMA, fkWavPack, fkMusepack, fkAPE,
                      fkOptimFROG}) {
    TStreamAttributes a = Read(file, k);
    EXPECT_EQ(a.SourceFileType, sftUnknown) << FileKindName(k);
    EXPECT_EQ(a.MPEGInfo.SampleRate, 0u);
    EXPECT_EQ(a.PlayTime, 0);
  }
}

TEST(MpegAttributes, SingleFrameEndingAtTheFileEndCounts) {
  Bytes file = Frame(Header(3, 1, 9, 0));
  EXPECT_EQ(Read(file).SourceFileType, sftMPEG);
  file.push_back(0);  // one stray byte: no follower and no clean end
  EXPECT_EQ(Read(file).SourceFileType, sftUnknown);
}

TEST(MpegAttributes, TrailingTagsAreNotAudio) {
  uint32_t h = Header(3, 1, 9, 0);  // 128 kbit/s, 417 bytes a frame
  Bytes audio = Frames(h, 30);
  // APEv2 with header, Lyrics3 v2, ID3v1.
  Bytes ape;
  {
    ByteWriter w;
    auto part = [&](uint32_t flags) {
      w.append("APETAGEX").u32le(2000).u32le(32 + 10).u32le(0).u32le(flags).zeros(8);
    };
    part(0xA0000000u);
    w.zeros(10);
    part(0x80000000u);
    ape = w.bytes();
  }
  std::string lyrics = "LYRICSBEGININD0000210";
  std::string lyricsBlock = lyrics + "000021LYRICS200";
  Bytes id3v1(128, 0);
  id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';

  Bytes file = audio;
  Append(file, ape);
  Append(file, Bytes(lyricsBlock.begin(), lyricsBlock.end()));
  Append(file, id3v1);
  TStreamAttributes a = Read(file);
  EXPECT_EQ(a.APEv2TagSize, 32 + 10 + 32);
  EXPECT_EQ(a.ID3v1TagSize, 128 + int64_t(lyricsBlock.size()));
  EXPECT_DOUBLE_EQ(a.PlayTime, audio.size() * 8 / 128000.0);

  // Without the header flag the APEv2 size is the footer's size field alone.
  Bytes noHeader = audio;
  ByteWriter w;
  w.zeros(10).append("APETAGEX").u32le(2000).u32le(32 + 10).u32le(0).u32le(0).zeros(8);
  Append(noHeader, w.bytes());
  EXPECT_EQ(Read(noHeader).APEv2TagSize, 42);
}

TEST(MpegAttributes, TlenOnlyWhenAskedFor) {
  Bytes file = Frames(Header(3, 1, 9, 0), 20);
  TStreamAttributeOptions opt;
  opt.TLENMilliseconds = 3500;
  EXPECT_NE(Read(file, fkMPEG, 0, opt).PlayTime, 3.5);
  opt.UseTLENForPlaytime = true;
  EXPECT_DOUBLE_EQ(Read(file, fkMPEG, 0, opt).PlayTime, 3.5);
}

TEST(MpegAttributes, WithoutParsingOnlyTheSourceTypeIsLearnt) {
  TStreamAttributeOptions opt;
  opt.ParseAudioAttributes = false;
  TStreamAttributes a = Read(Frames(Header(3, 1, 9, 0), 20), fkMPEG, 0, opt);
  EXPECT_EQ(a.SourceFileType, sftMPEG);
  EXPECT_EQ(a.MPEGInfo.SampleRate, 0u);
  EXPECT_EQ(a.PlayTime, 0);
}

TEST(MpegAttributes, FramePlayTimeOfOtherSources) {
  TStreamAttributes a;
  EXPECT_EQ(FramePlayTime(a), 0);
  a.SourceFileType = sftMPEG;
  EXPECT_DOUBLE_EQ(FramePlayTime(a), 0.026);
  a.SourceFileType = sftWAVE;
  EXPECT_EQ(FramePlayTime(a), 0);
}

}  // namespace
}  // namespace bexo
