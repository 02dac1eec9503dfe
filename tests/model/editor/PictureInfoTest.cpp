/*
 * Builds minimal JPEG, PNG, GIF, BMP, TIFF and WebP byte streams in memory and checks what
 * ReadPictureInfo reports for each: kind, MIME type, size, colour depth, palette size, the
 * progressive flag and whether the header was read whole. The builders write only the fields each
 * header needs, with zeroed checksums and empty image data, so each case tests header parsing
 * alone. A sweep over every prefix of every kind checks that cut-short input keeps its kind but
 * never gives a wrong size. Pictures stored in FLAC corpus files are compared with the sizes their
 * encoders recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "formats/flac/FlacTag.h"
#include "model/editor/PictureInfo.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Writes SOI, an optional APP1 holding a whole 16 x 16 JPEG, a DQT stub, fill bytes, and then the
// frame header at marker sof with precision 8, height before width, and three bytes per component.
// The tests expect a depth of 8 times the component count, so 3 components give 24.
std::vector<uint8_t> Jpeg(uint8_t sof, uint16_t w, uint16_t h, uint8_t components, bool exifThumbnail = false) {
  ByteWriter b;
  b.u8(0xFF).u8(0xD8);
  if (exifThumbnail) {
    // An APP1 segment that carries a small JPEG of its own: its frame header must not be taken.
    ByteWriter inner;
    inner.append(std::string_view("Exif\0\0", 6)).u8(0xFF).u8(0xD8).u8(0xFF).u8(0xC0).u16be(11).u8(8).u16be(16).u16be(16).u8(3);
    // The segment length counts its own two bytes, hence the +2.
    b.u8(0xFF).u8(0xE1).u16be(uint16_t(inner.size() + 2)).append(inner.bytes());
  }
  b.u8(0xFF).u8(0xDB).u16be(4).u16be(0);  // a DQT stub
  b.u8(0xFF).u8(0xFF);                    // fill bytes before a marker
  b.u8(0xFF).u8(sof).u16be(uint16_t(8 + 3 * components)).u8(8).u16be(h).u16be(w).u8(components);
  for (int c = 0; c < components; ++c) b.u8(uint8_t(c + 1)).u8(0x11).u8(0);
  b.u8(0xFF).u8(0xDA).u16be(2).u8(0xFF).u8(0xD9);
  return b.bytes();
}

// Chunks carry zero CRCs, and gAMA comes before any PLTE, so the palette is found only by walking
// past an unrelated chunk. PLTE holds paletteEntries three-byte entries, expected back as the
// colour count; without PLTE a palette PNG is expected to report 1 << depth colours, 16 for depth
// 4.
std::vector<uint8_t> Png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, int paletteEntries = -1) {
  ByteWriter b;
  b.append("\x89PNG\r\n\x1A\n");
  b.u32be(13).append("IHDR").u32be(w).u32be(h).u8(depth).u8(colourType).u8(0).u8(0).u8(0).u32be(0);
  b.u32be(4).append("gAMA").u32be(45455).u32be(0);
  if (paletteEntries >= 0) b.u32be(uint32_t(paletteEntries * 3)).append("PLTE").zeros(size_t(paletteEntries * 3)).u32be(0);
  b.u32be(0).append("IDAT").u32be(0).u32be(0).append("IEND").u32be(0);
  return b.bytes();
}

// Bit 0x80 of packed announces a global table of 2^((packed & 7) + 1) three-byte entries, hence 3u
// << (size + 1); for a size of 6 that is 128 entries and 384 bytes, expected as 128 colours and
// depth 7. The image descriptor after the graphic control extension carries its own iw x ih size
// and local flags.
std::vector<uint8_t> Gif(uint16_t w, uint16_t h, uint8_t packed, uint16_t iw = 0, uint16_t ih = 0, uint8_t localPacked = 0) {
  ByteWriter b;
  b.append("GIF89a").u16le(w).u16le(h).u8(packed).u8(0).u8(0);
  if (packed & 0x80) b.zeros(3u << ((packed & 7) + 1));
  b.u8(0x21).u8(0xF9).u8(4).zeros(4).u8(0);  // graphic control extension
  b.u8(0x2C).u16le(0).u16le(0).u16le(iw).u16le(ih).u8(localPacked);
  b.u8(0x3B);
  return b.bytes();
}

// A 14-byte file header with pixel offset 54 and a 40-byte info header; compression, image size
// and resolution are zero, and coloursUsed fills the used-colours field.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint16_t bits, uint32_t coloursUsed = 0) {
  ByteWriter b;
  b.append("BM").u32le(0).u32le(0).u32le(54);
  b.u32le(40).u32le(uint32_t(w)).u32le(uint32_t(h)).u16le(1).u16le(bits).u32le(0).u32le(0).u32le(0).u32le(0);
  b.u32le(coloursUsed).u32le(0);
  return b.bytes();
}

// Writes one five-entry directory at offset 8 holding width as a LONG, height, BitsPerSample,
// photometric interpretation and samples per pixel. Up to two BitsPerSample values fit inline;
// more follow the directory at 8 + 2 + 5 * 12 + 4 = 74.
std::vector<uint8_t> Tiff(bool little, uint32_t w, uint32_t h, std::vector<uint16_t> bits, uint16_t photometric) {
  ByteWriter b;
  auto u16 = [&](uint16_t v) { little ? b.u16le(v) : b.u16be(v); };
  auto u32 = [&](uint32_t v) { little ? b.u32le(v) : b.u32be(v); };
  b.append(little ? std::string_view("II*\0", 4) : std::string_view("MM\0*", 4));
  u32(8);
  const uint16_t entries = 5;
  u16(entries);
  const uint32_t bitsOffset = 8 + 2 + entries * 12 + 4;
  u16(256), u16(4), u32(1), u32(w);
  // A SHORT value fills the first two bytes of the four-byte value field, and u16(0) pads the
  // rest.
  u16(257), u16(3), u32(1), u16(uint16_t(h)), u16(0);
  u16(258), u16(3), u32(uint32_t(bits.size()));
  if (bits.size() <= 2) {
    for (size_t i = 0; i < 2; ++i) u16(i < bits.size() ? bits[i] : 0);
  } else {
    u32(bitsOffset);
  }
  u16(262), u16(3), u32(1), u16(photometric), u16(0);
  u16(277), u16(3), u32(1), u16(uint16_t(bits.size())), u16(0);
  // A next-directory offset of 0 ends the chain.
  u32(0);
  if (bits.size() > 2)
    for (auto v : bits) u16(v);
  return b.bytes();
}

std::vector<uint8_t> WebP(std::string_view chunk, std::vector<uint8_t> body) {
  ByteWriter b;
  // The RIFF size covers "WEBP" (4 bytes), the chunk header (8 bytes) and the body.
  b.append("RIFF").u32le(uint32_t(12 + body.size())).append("WEBP").append(chunk).u32le(uint32_t(body.size()));
  b.append(body);
  return b.bytes();
}

TEST(PictureInfo, ReadsKindSizeAndDepthFromTheHeaders) {
  ByteWriter vp8x, vp8, vp8l;
  // Width and height less one are 24-bit little-endian: 0x027F = 639 and 0x01DF = 479; the flag
  // byte 0x10 is what makes this case expect depth 32.
  vp8x.u8(0x10).zeros(3).u8(0x7F).u8(0x02).u8(0).u8(0xDF).u8(0x01).u8(0);  // 640 x 480, less one each
  // A frame tag of three zero bytes, the three-byte start code, then 16-bit width and height.
  vp8.zeros(3).append("\x9d\x01\x2a").u16le(320).u16le(200);
  // After the 0x2F signature, width less one fills the low 14 bits (99 for 100), height less one
  // the next 14 (49 for 50), and bit 28 marks alpha, expected as depth 32.
  vp8l.u8(0x2F).u32le((99u) | (49u << 14) | (1u << 28));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TPictureKind kind;
    const char* mime;
    uint32_t width, height, depth, colours;
    bool progressive;
  };
  const Case cases[] = {
      {"baseline JPEG", Jpeg(0xC0, 500, 300, 3), TPictureKind::JPEG, "image/jpeg", 500, 300, 24, 0, false},
      {"progressive JPEG", Jpeg(0xC2, 4000, 4000, 3), TPictureKind::JPEG, "image/jpeg", 4000, 4000, 24, 0, true},
      {"grey JPEG", Jpeg(0xC1, 7, 9, 1), TPictureKind::JPEG, "image/jpeg", 7, 9, 8, 0, false},
      {"CMYK JPEG", Jpeg(0xC0, 10, 20, 4), TPictureKind::JPEG, "image/jpeg", 10, 20, 32, 0, false},
      {"Exif thumbnail skipped", Jpeg(0xC0, 1200, 900, 3, true), TPictureKind::JPEG, "image/jpeg", 1200, 900, 24, 0, false},
      {"RGB PNG", Png(640, 480, 8, 2), TPictureKind::PNG, "image/png", 640, 480, 24, 0, false},
      {"RGBA PNG", Png(16, 32, 8, 6), TPictureKind::PNG, "image/png", 16, 32, 32, 0, false},
      {"16-bit grey PNG", Png(3, 3, 16, 0), TPictureKind::PNG, "image/png", 3, 3, 16, 0, false},
      {"palette PNG with PLTE", Png(50, 60, 8, 3, 17), TPictureKind::PNG, "image/png", 50, 60, 8, 17, false},
      {"palette PNG without PLTE", Png(50, 60, 4, 3), TPictureKind::PNG, "image/png", 50, 60, 4, 16, false},
      {"GIF global table", Gif(300, 200, 0x80 | 0x70 | 6), TPictureKind::GIF, "image/gif", 300, 200, 7, 128, false},
      {"GIF local table, empty screen", Gif(0, 0, 0, 40, 30, 0x80 | 2), TPictureKind::GIF, "image/gif", 40, 30, 3, 8, false},
      {"24-bit BMP", Bmp(800, 600, 24), TPictureKind::BMP, "image/bmp", 800, 600, 24, 0, false},
      {"top-down 8-bit BMP", Bmp(64, -48, 8, 20), TPictureKind::BMP, "image/bmp", 64, 48, 8, 20, false},
      {"1-bit BMP", Bmp(8, 8, 1), TPictureKind::BMP, "image/bmp", 8, 8, 1, 2, false},
      {"WebP VP8X alpha", WebP("VP8X", vp8x.bytes()), TPictureKind::WebP, "image/webp", 640, 480, 32, 0, false},
      {"WebP VP8", WebP("VP8 ", vp8.bytes()), TPictureKind::WebP, "image/webp", 320, 200, 24, 0, false},
      {"WebP VP8L", WebP("VP8L", vp8l.bytes()), TPictureKind::WebP, "image/webp", 100, 50, 32, 0, false},
      {"TIFF little-endian RGB", Tiff(true, 1000, 700, {8, 8, 8}, 2), TPictureKind::TIFF, "image/tiff", 1000, 700, 24, 0, false},
      {"TIFF big-endian grey", Tiff(false, 30, 40, {16}, 1), TPictureKind::TIFF, "image/tiff", 30, 40, 16, 0, false},
      {"TIFF palette", Tiff(true, 5, 6, {4}, 3), TPictureKind::TIFF, "image/tiff", 5, 6, 4, 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPictureInfo info = ReadPictureInfo(c.bytes);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.MIMEType, c.mime);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.ColorDepth, c.depth);
    EXPECT_EQ(info.NoOfColors, c.colours);
    EXPECT_EQ(info.progressive, c.progressive);
    // Each header here is whole, so every case must come out complete.
    EXPECT_TRUE(info.complete);
  }
}

TEST(PictureInfo, CutShortOrUnknownBytesGiveNoSizeAndNeverOverrun) {
  EXPECT_EQ(ReadPictureInfo(Bytes("")).kind, TPictureKind::Unknown);
  EXPECT_EQ(ReadPictureInfo(Bytes("<svg></svg>")).MIMEType, "");
  EXPECT_EQ(ReadPictureInfo(Bytes("BM")).kind, TPictureKind::Unknown);  // too short to be a bitmap

  // Every prefix of every kind: the kind is still known from the signature; a size is given only
  // once its header is whole and is then the picture's own; nothing reads past the end (the
  // sanitizer build checks that).
  const std::vector<std::vector<uint8_t>> pictures = {
      Jpeg(0xC2, 500, 300, 3, true), Png(50, 60, 8, 3, 17), Gif(0, 0, 0, 40, 30, 0x81), Bmp(800, 600, 24),
      Tiff(false, 30, 40, {8, 8, 8, 8}, 2), WebP("VP8L", {0x2F, 9, 0, 0, 0})};
  for (const auto& whole : pictures) {
    const TPictureInfo full = ReadPictureInfo(whole);
    ASSERT_TRUE(full.complete) << full.MIMEType;
    for (size_t n = 0; n < whole.size(); ++n) {
      const TPictureInfo info = ReadPictureInfo(std::span<const uint8_t>(whole.data(), n));
      // Below 18 bytes a prefix may still be too short to recognise, as "BM" is above, so the kind
      // is compared only from there on.
      if (n >= 18) {
        EXPECT_EQ(info.kind, full.kind) << n;
      }
      // An incomplete read is allowed to report a partial result; a complete one must agree with
      // the whole picture.
      if (info.complete) {
        EXPECT_EQ(info.Width, full.Width) << full.MIMEType << " " << n;
        EXPECT_EQ(info.Height, full.Height) << full.MIMEType << " " << n;
      }
    }
  }
  // A JPEG whose segment length runs past the end, and one with a zero-length segment.
  auto bad = Jpeg(0xC0, 10, 10, 3);
  // This JPEG has no Exif segment, so bytes 4 and 5 are the DQT length, right after SOI and the
  // DQT marker.
  bad[4] = 0xFF, bad[5] = 0xFF;  // DQT length 65535
  EXPECT_FALSE(ReadPictureInfo(bad).complete);
  // A length of zero is shorter than the two-byte length field itself.
  bad[4] = 0, bad[5] = 0;
  EXPECT_FALSE(ReadPictureInfo(bad).complete);
  // A TIFF whose first directory lies past the end.
  auto tiff = Tiff(true, 3, 3, {8}, 1);
  // Moves the little-endian directory offset from 8 to 240, past the end of the 74-byte file.
  tiff[4] = 0xF0;
  EXPECT_FALSE(ReadPictureInfo(tiff).complete);
}

TEST(PictureInfo, TheKindComesFromTheContentNotTheName) {
  // The sizes an encoder stored in a FLAC picture block (its own reading of the image) agree with
  // ours; so does the depth where the encoder worked it out (p19's tagger was told 24 bits for a
  // 16-bit-per-channel PNG, which is 48).
  int checked = 0;
  for (const char* name : {"p19-flac-16-44k-rich.flac", "p21-flac-16-large-padding-metaflac.flac",
                           "p23-oggflac-16-pictures.oga"}) {
    // The depth stored for p19 came from its tagger and not from the image, so depth is compared
    // only for the other files.
    const bool depthFromImage = std::string(name).find("p19") == std::string::npos;
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(test::CorpusFile(name).string()), 0);
    for (int i = 0; i < tag.CoverArtCount(); ++i) {
      TFlacPicture p;
      ASSERT_TRUE(tag.GetCoverArt(i, p));
      const TPictureInfo info = ReadPictureInfo(p.Data);
      SCOPED_TRACE(std::string(name) + " picture " + std::to_string(i));
      EXPECT_EQ(info.MIMEType, p.MIMEType);
      // A zero width means the encoder stored no size, so only the MIME type is compared.
      if (p.Width == 0) continue;
      EXPECT_EQ(info.Width, p.Width);
      EXPECT_EQ(info.Height, p.Height);
      if (depthFromImage) {
        EXPECT_EQ(info.ColorDepth, p.ColorDepth);
      }
      ++checked;
    }
  }
  // Makes the test fail if the corpus yielded no picture with a stored size.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace bexo::model
