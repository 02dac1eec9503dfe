/*
 * Checks MPEG frame header decoding and file kind detection from content and from a path.
 * MpegFrames decodes a header to learn the frame length and lays down that many back-to-back
 * frames, each the header followed by zeros, after optional lead bytes. Id3Header builds an
 * ID3v2.4 tag with a zero-filled body and an optional footer, and Kind runs DetectFileKind over
 * bytes in memory. The cases cover container signatures, tags in front of the audio, frame syncs
 * found one byte late, and syncs that are false or stand alone.
 */
#include <gtest/gtest.h>

#include "core/ByteReader.h"
#include "formats/mpeg/MpegHeader.h"
#include "support/TestSupport.h"
#include "formats/common/FileKind.h"

namespace bexo {
namespace {

// With 0xFFFB9064 each frame is 417 bytes (4 header bytes plus 413 zeros), so three frames give
// 1251 bytes after the lead.
std::vector<uint8_t> MpegFrames(uint32_t header, int frames, size_t lead = 0, uint8_t leadByte = 0) {
  TMpegHeader h;
  EXPECT_TRUE(DecodeMpegHeader(header, h));
  std::vector<uint8_t> out(lead, leadByte);
  for (int i = 0; i < frames; ++i) {
    ByteWriter w;
    w.u32be(header);
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    out.insert(out.end(), h.frameLength - 4, 0);
  }
  return out;
}

// Flag 0x10 marks a footer, which repeats the size under "3DI"; the whole tag is 10 + bodySize
// bytes, plus 10 more with the footer.
std::vector<uint8_t> Id3Header(uint32_t bodySize, bool footer) {
  ByteWriter w;
  w.append("ID3").u8(4).u8(0).u8(footer ? 0x10 : 0).syncsafe32(bodySize);
  w.zeros(bodySize);
  if (footer) w.append("3DI").u8(4).u8(0).u8(0x10).syncsafe32(bodySize);
  return w.bytes();
}

TFileKind Kind(const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  return DetectFileKind(s);
}

TEST(MpegHeader, DecodesEveryVersionAndLayer) {
  struct Case {
    uint32_t header;
    TMpegVersion version;
    int layer, kbps, rate;
    uint32_t length;
  } cases[] = {
      {0xFFFB9064, TMpegVersion::V1, 3, 128, 44100, 417},
      {0xFFFDA400, TMpegVersion::V1, 2, 192, 48000, 576},  // layer II
      {0xFFFF5000, TMpegVersion::V1, 1, 160, 44100, 172},
      {0xFFF38000, TMpegVersion::V2, 3, 64, 22050, 208},
      {0xFFE38000, TMpegVersion::V25, 3, 64, 11025, 417},
      {0xFFF58000, TMpegVersion::V2, 2, 64, 22050, 417},  // MPEG-2 layer II
      {0xFFE78000, TMpegVersion::V25, 1, 128, 11025, 556},
  };
  for (const auto& c : cases) {
    TMpegHeader h;
    ASSERT_TRUE(DecodeMpegHeader(c.header, h)) << std::hex << c.header;
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.bitrateKbps, c.kbps);
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.frameLength, c.length) << std::hex << c.header;
  }
  TMpegHeader h;
  EXPECT_FALSE(DecodeMpegHeader(0xFFFB0064, h));  // free-format bit rate
  EXPECT_FALSE(DecodeMpegHeader(0xFFFBF064, h));  // bit-rate index 15
  EXPECT_FALSE(DecodeMpegHeader(0xFFFB9C64, h));  // sample-rate index 3
  EXPECT_FALSE(DecodeMpegHeader(0xFFEB9064, h));  // reserved version
  EXPECT_FALSE(DecodeMpegHeader(0xFFF99064, h));  // reserved layer
}

TEST(DetectFileKind, ByContent) {
  auto wave = [](const char* riff, const char* form) {
    ByteWriter w;
    w.append(riff).u32le(100).append(form).zeros(100);
    return w.bytes();
  };
  std::vector<uint8_t> asf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  // Padded to 200 bytes so there is room for the false sync placed at 100.
  asf.resize(200, 0);
  // A false frame sync inside the ASF header must not make it MPEG.
  asf[100] = 0xFF;
  asf[101] = 0xFB;
  auto ftyp = [] {
    ByteWriter w;
    w.u32be(16).append("ftypM4A ").u32be(0);
    return w.bytes();
  }();
  auto form = [](const char* type) {
    ByteWriter w;
    w.append("FORM").u32be(100).append(type).zeros(100);
    return w.bytes();
  };
  // The detector has to skip 10 + 20 + 10 = 40 bytes, header, body and footer, to find "fLaC".
  auto id3ThenFlac = Id3Header(20, true);
  for (char c : std::string("fLaC")) id3ThenFlac.push_back(uint8_t(c));
  id3ThenFlac.resize(id3ThenFlac.size() + 50, 0);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    TFileKind kind;
  } cases[] = {
      {"RIFF WAVE", wave("RIFF", "WAVE"), fkWAV},
      {"RF64 WAVE", wave("RF64", "WAVE"), fkRF64},
      {"RIFF AVI is not WAV", wave("RIFF", "AVI "), fkUnknown},
      {"ASF header object", asf, fkWMA},
      {"MP4 ftyp", ftyp, fkMP4},
      {"AIFF", form("AIFF"), fkAIFF},
      {"AIFC", form("AIFC"), fkAIFC},
      {"FLAC behind an ID3v2 tag with a footer", id3ThenFlac, fkFLAC},
      {"MPEG-1 layer III", MpegFrames(0xFFFB9064, 3), fkMPEG},
      {"MPEG-2 layer II", MpegFrames(0xFFF58000, 3), fkMPEG},
      {"MPEG-2.5 layer I", MpegFrames(0xFFE78000, 3), fkMPEG},
      {"FF FF FB: the sync is found one byte on", MpegFrames(0xFFFB9064, 3, 1, 0xFF), fkMPEG},
      {"a lone sync with no second frame", [] {
         // A header that decodes sits at offset 10, but only zeros lie where a next frame would
         // start 417 bytes on, so the case expects no MPEG.
         std::vector<uint8_t> v(2000, 0);
         v[10] = 0xFF;
         v[11] = 0xFB;
         v[12] = 0x90;
         v[13] = 0x64;
         return v;
       }(), fkUnknown},
      {"empty", {}, fkUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(Kind(c.bytes), c.kind) << c.what;
}

TEST(DetectFileKind, ByPathNeverBlocksOrFollowsNonFiles) {
  test::TempDir dir;
  // A missing path, a directory and a device file each give fkUnknown.
  EXPECT_EQ(DetectFileKind((dir / "missing").string()), fkUnknown);
  EXPECT_EQ(DetectFileKind(dir.path().string()), fkUnknown);
  EXPECT_EQ(DetectFileKind(std::string("/dev/zero")), fkUnknown);
}

TEST(DetectFileKind, LeadingTagSizeCountsTheFooter) {
  TMemoryStream plain(Id3Header(100, false));
  // 100 body bytes plus the 10-byte header give 110; the footer adds 10 more, giving 120.
  EXPECT_EQ(LeadingID3v2Size(plain), 110);
  TMemoryStream withFooter(Id3Header(100, true));
  EXPECT_EQ(LeadingID3v2Size(withFooter), 120);
  // Version 2.3 has no footer: the flag bit counts for nothing, as the tag reader takes it, so the
  // FLAC stream right behind such a tag is found.
  ByteWriter v23;
  // Flags 0x1C include the 0x10 bit, yet the expected size stays 110, with no footer counted.
  v23.append("ID3").u8(3).u8(0).u8(0x1C).syncsafe32(100).zeros(100);
  TMemoryStream v23Tag(v23.bytes());
  EXPECT_EQ(LeadingID3v2Size(v23Tag), 110);
  std::vector<uint8_t> flac = v23.bytes();
  // A FLAC metadata block header follows: 0x80 sets the last-block bit with type 0, and the 24-bit
  // length is 34, filled with zeros below.
  for (uint8_t b : std::vector<uint8_t>{'f', 'L', 'a', 'C', 0x80, 0, 0, 34}) flac.push_back(b);
  flac.resize(flac.size() + 34);
  EXPECT_EQ(Kind(flac), fkFLAC);
}

}  // namespace
}  // namespace bexo
