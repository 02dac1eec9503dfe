#pragma once
// The picture block: the body of a FLAC PICTURE metadata block, which is also what a
// METADATA_BLOCK_PICTURE comment carries (Base64-encoded) in Ogg Vorbis, Opus and Theora files.
// All integers are 32-bit big-endian: type, MIME length, MIME, description length, description
// (UTF-8), width, height, colour depth, number of colours, data length, data.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bexo {

struct TFlacPicture {
  uint32_t PictureType = 0;  // ID3v2 APIC numbering
  std::string MIMEType;
  std::string Description;  // UTF-8
  uint32_t Width = 0, Height = 0, ColorDepth = 0, NoOfColors = 0;
  std::vector<uint8_t> Data;
};

// Decodes a picture block body. Every length is bounded by the body; false when it is malformed.
// A description that is not valid UTF-8 is read as Windows-1252.
bool DecodePictureBlock(std::span<const uint8_t> body, TFlacPicture& out);
// Encodes a picture block body; the MIME type is written in lower case.
std::vector<uint8_t> EncodePictureBlock(const TFlacPicture& picture);

// Base64 with the standard alphabet and "=" padding, one unbroken line.
std::string Base64Encode(std::span<const uint8_t> bytes);
// Decoding skips every character outside the alphabet (line breaks, blanks).
std::vector<uint8_t> Base64Decode(std::string_view text);

}  // namespace bexo
