/*
 * Converts FLAC picture block bodies to and from TFlacPicture and provides the Base64 coding that
 * carries them inside comments. Decoding checks each variable length against the remaining bytes
 * before reading it. Encoding writes the same field order back with a lower-cased MIME type.
 */
#include "formats/flac/FlacPicture.h"

#include "core/ByteReader.h"
#include "core/Text.h"

namespace bexo {
using namespace text;

// Each variable-length field is checked with has() before it is read. The fixed-width fields are
// not checked one by one; the reader's final state decides the result.
bool DecodePictureBlock(std::span<const uint8_t> body, TFlacPicture& out) {
  ByteReader r(body);
  out = TFlacPicture();
  out.PictureType = r.u32be();
  uint32_t mimeLength = r.u32be();
  if (!r.has(mimeLength)) return false;
  out.MIMEType = Cp1252ToUtf8(r.str(mimeLength));
  uint32_t descLength = r.u32be();
  if (!r.has(descLength)) return false;
  out.Description = Utf8OrCp1252(r.str(descLength));
  out.Width = r.u32be();
  out.Height = r.u32be();
  out.ColorDepth = r.u32be();
  out.NoOfColors = r.u32be();
  uint32_t dataLength = r.u32be();
  if (!r.has(dataLength)) return false;
  auto data = r.bytes(dataLength);
  out.Data.assign(data.begin(), data.end());
  return bool(r);
}

// Lengths are written as 32-bit counts of the bytes actually appended, so the lowered MIME text
// and its length always agree.
std::vector<uint8_t> EncodePictureBlock(const TFlacPicture& p) {
  ByteWriter w;
  std::string mime = AsciiLower(p.MIMEType);
  w.u32be(p.PictureType).u32be(uint32_t(mime.size())).append(mime);
  w.u32be(uint32_t(p.Description.size())).append(p.Description);
  w.u32be(p.Width).u32be(p.Height).u32be(p.ColorDepth).u32be(p.NoOfColors);
  w.u32be(uint32_t(p.Data.size())).append(p.Data);
  return std::move(w.bytes());
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

// Whole 3-byte groups become 4 characters. A leftover of one byte gives 2 characters plus "==",
// and two bytes give 3 plus "=", so 4 bytes encode to 8 characters.
std::string Base64Encode(std::span<const uint8_t> b) {
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8) | b[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == b.size()) {
    uint32_t v = uint32_t(b[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == b.size()) {
    uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Gathers 6 bits per character and emits a byte each time 8 are available, stopping at the first
// "=". Three valid characters hold 18 bits, which give two bytes; the 2 bits left over are
// dropped.
std::vector<uint8_t> Base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = Base64Value(c);
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace bexo
