#pragma once
// What a picture is, read from its own bytes: the kind (never the file name or a stored MIME type:
// a PNG saved as "cover.jpg" is a PNG), the true width and height, the colour depth and, for palette
// pictures, the number of colours. Only the headers are read; nothing is decoded.
//
//   bexo::model::TPictureInfo info = bexo::model::ReadPictureInfo(bytes);
//   if (info.kind == TPictureKind::Unknown) ... not a picture we know
//   info.MIMEType  "image/png"      info.Width, info.Height   pixels (0 when the header is cut short)
//   info.ColorDepth bits per pixel  info.NoOfColors           palette entries, 0 when not a palette
//   info.complete  the header was read whole, so the numbers can be trusted
//
// Known kinds: JPEG (baseline, extended, progressive, lossless), PNG, GIF, BMP (core and info headers),
// WebP (lossy, lossless, extended) and TIFF (either byte order). The bytes are hostile: every read is
// bounds-checked and no count read from them decides an allocation.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bexo::model {

enum class TPictureKind { Unknown, JPEG, PNG, GIF, BMP, WebP, TIFF };

struct TPictureInfo {
  TPictureKind kind = TPictureKind::Unknown;
  std::string MIMEType;  // "image/jpeg", "image/png", ...; empty when the kind is unknown
  uint32_t Width = 0, Height = 0;
  uint32_t ColorDepth = 0;  // bits per pixel
  uint32_t NoOfColors = 0;  // colours of the palette of an indexed picture, else 0
  bool progressive = false;  // JPEG: progressive scans
  bool complete = false;     // the header with the size was found and read whole
};

// The kind by the first bytes alone.
TPictureKind SniffPictureKind(std::span<const uint8_t> bytes);
TPictureInfo ReadPictureInfo(std::span<const uint8_t> bytes);
inline TPictureInfo ReadPictureInfo(const std::vector<uint8_t>& bytes) {
  return ReadPictureInfo(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

// The picture types the picture dialogs offer, in type order 0–20 ("Other" ... "Publisher/Studio
// logotype"); the default is 3, "Cover (front)".
const std::vector<std::string>& PictureTypeCaptions();
constexpr uint32_t kDefaultPictureType = 3;

// "image/jpeg" ... for a kind; "" for Unknown.
const char* PictureKindMIMEType(TPictureKind kind);
// The usual file extension without the dot: "jpg", "png", "gif", "bmp", "webp", "tif"; "" for Unknown.
const char* PictureKindExtension(TPictureKind kind);
// Short upper-case name for captions: "JPEG", "PNG", ...; "Unknown".
const char* PictureKindName(TPictureKind kind);

}  // namespace bexo::model
