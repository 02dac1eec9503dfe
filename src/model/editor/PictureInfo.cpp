/*
 * Reads a picture's kind, size, colour depth and palette size from its header bytes alone.
 * ReadPictureInfo sniffs the kind from the leading signature and stores the matching MIME type. It
 * then hands a ByteReader over the whole buffer to the one reader for that kind. That reader fills
 * the TPictureInfo fields it can, and sets complete only when the size fields came through. The
 * readers return once a read has failed, and may leave fields they had already set; the name, MIME
 * and extension lookups below follow the enum's values.
 */
#include "model/editor/PictureInfo.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"

namespace bexo::model {

namespace {

// True when b holds at least n bytes and they equal the first n of sig; n is passed explicitly so
// signatures with embedded zero bytes still compare in full.
bool StartsWith(std::span<const uint8_t> b, const char* sig, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), sig, n) == 0;
}

// JPEG: walk the marker segments up to the first frame header (SOFn). Segments are skipped by their
// length, so a thumbnail inside an APP1 (Exif) segment is never taken for the picture.
void ReadJpeg(ByteReader r, TPictureInfo& info) {
  r.skip(2);  // SOI
  while (r) {
    // Markers may be preceded by any number of fill bytes 0xFF.
    if (r.u8() != 0xFF) return;
    // Any run of 0xFF fill bytes collapses here; the first byte that is not 0xFF is the marker.
    uint8_t marker = r.u8();
    while (r && marker == 0xFF) marker = r.u8();
    // A buffer that ends inside the fill bytes stops the walk with nothing set.
    if (!r) return;
    // Markers without a segment.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9 || marker == 0xDA) return;  // end of image or start of scan before any frame header
    // The length counts its own two bytes, so a value below 2 cannot frame a segment; e.g. length
    // 17 leaves a 15-byte body.
    const uint16_t length = r.u16be();
    if (!r || length < 2) return;
    // The whole body is carved off, so the outer reader lands on the next marker whatever the
    // frame parsing below consumes; a body longer than the bytes left fails r.
    ByteReader segment = r.sub(length - 2u);
    if (!r) return;
    // SOF0 to SOF15 except C4, C8 and CC, which share that range in the JPEG marker set but are
    // not frame headers.
    const bool isFrameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!isFrameHeader) continue;
    // Frame header layout: sample precision, number of lines, samples per line, component count.
    const uint8_t precision = segment.u8();
    const uint16_t height = segment.u16be();
    const uint16_t width = segment.u16be();
    const uint8_t components = segment.u8();
    if (!segment) return;
    info.Width = width;
    info.Height = height;  // 0: the height follows in a DNL segment after the first scan
    // E.g. 8-bit samples with 3 components give 24 bits per pixel.
    info.ColorDepth = uint32_t(precision) * components;
    // SOF2, SOF6, SOF10 and SOF14 are the progressive frame kinds.
    info.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    info.complete = width > 0 && height > 0 && components > 0;
    return;
  }
}

// PNG: IHDR must be the first chunk after the 8-byte signature; its 13 bytes give width, height,
// bit depth and colour type.
void ReadPng(ByteReader r, TPictureInfo& info) {
  r.skip(8);
  const uint32_t ihdrLength = r.u32be();
  // A first chunk other than IHDR, or one too short for its fields, leaves info untouched.
  if (!r.expect("IHDR") || ihdrLength < 13) return;
  ByteReader ihdr = r.sub(ihdrLength);
  const uint32_t width = ihdr.u32be(), height = ihdr.u32be();
  const uint8_t bitDepth = ihdr.u8(), colourType = ihdr.u8();
  if (!ihdr) return;
  info.Width = width;
  info.Height = height;
  uint32_t channels = 0;
  // Samples per pixel by colour type; any other type returns with ColorDepth 0 and complete false.
  switch (colourType) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey + alpha
    case 6: channels = 4; break;  // RGBA
    default: return;
  }
  // For a palette picture this is the index width, not the palette entry width; e.g. RGBA at 8
  // bits gives 32, palette at 4 bits gives 4.
  info.ColorDepth = channels * bitDepth;
  info.complete = width > 0 && height > 0 && bitDepth > 0;
  if (colourType != 3) return;
  // A palette picture: the PLTE chunk says how many colours it holds (at most 2^depth).
  r.skip(4);  // IHDR's CRC
  // Walks the chunks after IHDR (length, type, data, CRC) until PLTE, the image data or the end
  // chunk; a skip that runs off the buffer ends the walk.
  while (r.has(8)) {
    const uint32_t length = r.u32be();
    const std::string type = r.str(4);
    if (type == "PLTE") {
      // A PLTE length not divisible by 3, or longer than the bytes left, is ignored and the
      // fallback below applies.
      if (length % 3 == 0 && r.has(length)) info.NoOfColors = length / 3;
      break;
    }
    if (type == "IDAT" || type == "IEND" || !r.skip(size_t(length) + 4)) break;
  }
  // No usable PLTE: the most colours the index width allows, e.g. depth 4 gives 16.
  if (info.NoOfColors == 0 && bitDepth <= 8) info.NoOfColors = 1u << bitDepth;
}

// GIF: the logical screen descriptor right after the 6-byte signature gives the screen size and
// whether a global colour table follows.
void ReadGif(ByteReader r, TPictureInfo& info) {
  r.skip(6);
  uint32_t width = r.u16le(), height = r.u16le();
  const uint8_t packed = r.u8();
  r.skip(2);  // background colour, aspect ratio
  if (!r) return;
  uint32_t tableBits = 0;
  if (packed & 0x80) {
    // The low three bits give a table of 2^(n+1) entries of 3 bytes; e.g. n = 7 gives 256 entries,
    // skipped as 768 bytes.
    tableBits = (packed & 7u) + 1;
    r.skip(3u << tableBits);
  }
  // The first image's descriptor: its local colour table, and its size when the logical screen
  // claims none.
  while (r) {
    const uint8_t block = r.u8();
    if (block == 0x21) {  // extension: label, then data sub-blocks up to an empty one
      r.skip(1);
      // Each sub-block starts with its length byte; a zero length ends the extension.
      for (uint8_t n = r.u8(); r && n != 0; n = r.u8()) r.skip(n);
    } else if (block == 0x2C) {
      r.skip(4);
      const uint32_t imageWidth = r.u16le(), imageHeight = r.u16le();
      const uint8_t imagePacked = r.u8();
      if (!r) break;
      // Only a screen with a zero side takes the first image's size.
      if (width == 0 || height == 0) width = imageWidth, height = imageHeight;
      // A local colour table overrides the global table's size.
      if (imagePacked & 0x80) tableBits = (imagePacked & 7u) + 1;
      break;
    } else {
      break;  // trailer or garbage
    }
  }
  info.Width = width;
  info.Height = height;
  if (tableBits == 0) tableBits = 8;  // no colour table at all: the decoder's default palette
  // ColorDepth here is the colour table's index width (1 to 8), so NoOfColors is always a power of
  // two from 2 to 256.
  info.ColorDepth = tableBits;
  info.NoOfColors = 1u << tableBits;
  info.complete = width > 0 && height > 0;
}

// BMP: the 14-byte file header is skipped; the size of the header that follows says which layout
// to read.
void ReadBmp(ByteReader r, TPictureInfo& info) {
  r.skip(14);
  const uint32_t headerSize = r.u32le();
  if (!r) return;
  uint32_t width = 0, height = 0, bitCount = 0, coloursUsed = 0;
  if (headerSize == 12) {  // OS/2 core header: 16-bit sizes
    width = r.u16le();
    height = r.u16le();
    r.skip(2);
    bitCount = r.u16le();
  } else if (headerSize >= 40 && headerSize <= 1024) {
    const int32_t w = int32_t(r.u32le()), h = int32_t(r.u32le());
    r.skip(2);
    bitCount = r.u16le();
    r.skip(16);  // compression, image size, resolutions
    coloursUsed = r.u32le();
    // A negative height is a top-down bitmap; the size is its magnitude.
    width = w < 0 ? 0u - uint32_t(w) : uint32_t(w);
    height = h < 0 ? 0u - uint32_t(h) : uint32_t(h);
  } else {
    return;
  }
  if (!r) return;
  info.Width = width;
  info.Height = height;
  info.ColorDepth = bitCount;
  // Only indexed depths 1 to 8 get a colour count: the header's used-colours value when it lies
  // within 2^bitCount, else 2^bitCount; e.g. 8 bits with 0 used gives 256.
  if (bitCount > 0 && bitCount <= 8) {
    const uint32_t most = 1u << bitCount;
    info.NoOfColors = coloursUsed > 0 && coloursUsed <= most ? coloursUsed : most;
  }
  info.complete = width > 0 && height > 0 && bitCount > 0;
}

// WebP: past the 12-byte RIFF header the first chunk names which of the three encodings the file
// uses.
void ReadWebP(ByteReader r, TPictureInfo& info) {
  r.skip(12);
  const std::string chunk = r.str(4);
  const uint32_t chunkSize = r.u32le();
  // A chunk size past the end: read what is there.
  ByteReader body = r.sub(std::min<size_t>(chunkSize, r.remaining()));
  if (chunk == "VP8X") {
    const uint8_t flags = body.u8();
    body.skip(3);
    // VP8X stores width and height minus one, 24 bits each; e.g. a stored 0x0001FF gives 512.
    const uint32_t w = body.u24le() + 1, h = body.u24le() + 1;
    if (!body) return;
    info.Width = w, info.Height = h;
    // Flag 0x10 marks an alpha channel, counted as 32 bits per pixel.
    info.ColorDepth = (flags & 0x10) ? 32 : 24;
  } else if (chunk == "VP8 ") {
    body.skip(3);  // frame tag
    if (!body.expect("\x9d\x01\x2a")) return;
    // The top two bits of each 16-bit field hold a scaling code, not part of the size.
    const uint32_t w = body.u16le() & 0x3FFF, h = body.u16le() & 0x3FFF;
    if (!body) return;
    info.Width = w, info.Height = h;
    info.ColorDepth = 24;
  } else if (chunk == "VP8L") {
    // The lossless bitstream starts with its signature byte; anything else leaves info as it is.
    if (body.u8() != 0x2F) return;
    const uint32_t bits = body.u32le();
    if (!body) return;
    // Packed fields, low bits first: 14 bits of width minus one, 14 bits of height minus one, then
    // the alpha bit at 28; e.g. a low field of 99 gives width 100.
    info.Width = (bits & 0x3FFF) + 1;
    info.Height = ((bits >> 14) & 0x3FFF) + 1;
    info.ColorDepth = (bits >> 28) & 1 ? 32 : 24;
  } else {
    return;
  }
  info.complete = info.Width > 0 && info.Height > 0;
}

// TIFF: byte order from the first two bytes, then the first IFD's entries, read for size, samples
// per pixel, bits per sample and photometric interpretation.
void ReadTiff(ByteReader r, TPictureInfo& info) {
  const bool little = r.peekEquals("II");
  auto u16 = [little](ByteReader& x) { return little ? x.u16le() : x.u16be(); };
  auto u32 = [little](ByteReader& x) { return little ? x.u32le() : x.u32be(); };
  // Byte order mark and magic number; the next four bytes are the first IFD's offset from the
  // start of the file.
  r.skip(4);
  const uint32_t ifd = u32(r);
  if (!r || !r.seek(ifd)) return;
  const uint16_t entries = u16(r);
  if (!r) return;
  uint32_t width = 0, height = 0, samples = 1, photometric = 0;
  uint32_t bitsCount = 0, bitsFirst = 1, bitsSum = 0;  // BitsPerSample's values
  // Each entry is 12 bytes: tag, type, count, and a 4-byte value or offset; the loop stops at the
  // stated count or when fewer than 12 bytes remain.
  for (uint16_t i = 0; i < entries && r.has(12); ++i) {
    const uint16_t tag = u16(r), type = u16(r);
    const uint32_t count = u32(r);
    ByteReader value = r.sub(4);
    // SHORT (3) values sit in the first two bytes of the field, LONG (4) fill it.
    auto scalar = [&](ByteReader v) -> uint32_t { return type == 3 ? u16(v) : type == 4 ? u32(v) : 0; };
    switch (tag) {
      // Tags 256, 257, 262 and 277 are ImageWidth, ImageLength, PhotometricInterpretation and
      // SamplesPerPixel; a type other than SHORT or LONG reads as 0.
      case 256: width = scalar(value); break;
      case 257: height = scalar(value); break;
      case 262: photometric = scalar(value); break;
      case 277: samples = scalar(value); break;
      case 258: {  // one SHORT per sample: inline when two fit, else at an offset
        // No values, or more than 16, is passed over and the defaults stand.
        if (type != 3 || count == 0 || count > 16) break;
        ByteReader bits = value;
        if (count > 2) {
          // Three or more SHORTs do not fit the 4-byte field, so a new reader over r.span() seeks
          // to the offset stored there.
          bits = ByteReader(r.span());
          if (!bits.seek(u32(value))) break;
        }
        uint32_t first = 0, sum = 0;
        for (uint32_t k = 0; k < count; ++k) {
          const uint32_t b = u16(bits);
          if (k == 0) first = b;
          sum += b;
        }
        // A run cut short keeps the earlier values, or the defaults, in place.
        if (!bits) break;
        bitsCount = count, bitsFirst = first, bitsSum = sum;
        break;
      }
      default: break;
    }
  }
  info.Width = width;
  info.Height = height;
  // A single BitsPerSample value stands for every sample.
  info.ColorDepth = bitsCount > 1 ? bitsSum : bitsFirst * (samples ? samples : 1);
  // Photometric 3 is a palette picture: 2^bits colours, e.g. 256 for 8 bits.
  if (photometric == 3 && bitsFirst <= 16) info.NoOfColors = 1u << bitsFirst;
  info.complete = width > 0 && height > 0;
}

}  // namespace

// Only the leading signature decides; BMP also needs 18 bytes so its header size field exists, and
// WebP needs 12 for the RIFF form type at offset 8.
TPictureKind SniffPictureKind(std::span<const uint8_t> b) {
  if (StartsWith(b, "\xFF\xD8\xFF", 3)) return TPictureKind::JPEG;
  if (StartsWith(b, "\x89PNG\r\n\x1A\n", 8)) return TPictureKind::PNG;
  if (StartsWith(b, "GIF87a", 6) || StartsWith(b, "GIF89a", 6)) return TPictureKind::GIF;
  if (StartsWith(b, "BM", 2) && b.size() >= 18) return TPictureKind::BMP;
  if (StartsWith(b, "RIFF", 4) && b.size() >= 12 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return TPictureKind::WebP;
  if (StartsWith(b, "II*\0", 4) || StartsWith(b, "MM\0*", 4)) return TPictureKind::TIFF;
  return TPictureKind::Unknown;
}

// Each reader helper takes the ByteReader by value, so every one starts at offset 0 of bytes.
TPictureInfo ReadPictureInfo(std::span<const uint8_t> bytes) {
  TPictureInfo info;
  info.kind = SniffPictureKind(bytes);
  info.MIMEType = PictureKindMIMEType(info.kind);
  ByteReader r(bytes);
  switch (info.kind) {
    case TPictureKind::JPEG: ReadJpeg(r, info); break;
    case TPictureKind::PNG: ReadPng(r, info); break;
    case TPictureKind::GIF: ReadGif(r, info); break;
    case TPictureKind::BMP: ReadBmp(r, info); break;
    case TPictureKind::WebP: ReadWebP(r, info); break;
    case TPictureKind::TIFF: ReadTiff(r, info); break;
    case TPictureKind::Unknown: break;
  }
  return info;
}

// The index is the picture type number, so the 21 entries must stay in type order 0 to 20.
const std::vector<std::string>& PictureTypeCaptions() {
  static const std::vector<std::string> captions = {"Other",
                                                    "32x32 pixels 'file icon' (PNG only)",
                                                    "Other file icon",
                                                    "Cover (front)",
                                                    "Cover (back)",
                                                    "Leaflet page",
                                                    "Media (e.g. label side of CD)",
                                                    "Lead artist/lead performer/soloist",
                                                    "Artist/performer",
                                                    "Conductor",
                                                    "Band/Orchestra",
                                                    "Composer",
                                                    "Lyricist/text writer",
                                                    "Recording Location",
                                                    "During recording",
                                                    "During performance",
                                                    "Movie/video screen capture",
                                                    "A bright coloured fish",
                                                    "Illustration",
                                                    "Band/artist logotype",
                                                    "Publisher/Studio logotype"};
  return captions;
}

const char* PictureKindMIMEType(TPictureKind k) {
  switch (k) {
    case TPictureKind::JPEG: return "image/jpeg";
    case TPictureKind::PNG: return "image/png";
    case TPictureKind::GIF: return "image/gif";
    case TPictureKind::BMP: return "image/bmp";
    case TPictureKind::WebP: return "image/webp";
    case TPictureKind::TIFF: return "image/tiff";
    case TPictureKind::Unknown: break;
  }
  // Unknown, or a value outside the enum, gives an empty string.
  return "";
}

const char* PictureKindExtension(TPictureKind k) {
  switch (k) {
    case TPictureKind::JPEG: return "jpg";
    case TPictureKind::PNG: return "png";
    case TPictureKind::GIF: return "gif";
    case TPictureKind::BMP: return "bmp";
    case TPictureKind::WebP: return "webp";
    case TPictureKind::TIFF: return "tif";
    case TPictureKind::Unknown: break;
  }
  // Unknown, or a value outside the enum, gives an empty string.
  return "";
}

const char* PictureKindName(TPictureKind k) {
  switch (k) {
    case TPictureKind::JPEG: return "JPEG";
    case TPictureKind::PNG: return "PNG";
    case TPictureKind::GIF: return "GIF";
    case TPictureKind::BMP: return "BMP";
    case TPictureKind::WebP: return "WebP";
    case TPictureKind::TIFF: return "TIFF";
    case TPictureKind::Unknown: break;
  }
  return "Unknown";
}

}  // namespace bexo::model
