/*
 * Builds the lines of a hexadecimal frame dump from a byte span. A 256-entry table, made once on
 * first use, gives each byte's text for the character column. Each line is assembled on demand
 * from its index, and FrameDumpLines just collects every line in order.
 */
#include "formats/id3v2/FrameDump.h"

#include <array>
#include <cstdio>

#include "core/Text.h"

namespace bexo {

namespace {

std::array<std::string, 256> MakeCharacters() {
  std::array<std::string, 256> table;
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = uint8_t(b);
    // These five byte values have no Windows-1252 character, so they show as "_", like the control
    // bytes.
    const bool unassigned = byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    if (byte < 32 || byte == 0x7F || byte == 0xFF || unassigned)
      table[size_t(b)] = "_";
    else
      table[size_t(b)] = text::Cp1252ToUtf8(std::span<const uint8_t>(&byte, 1));
  }
  return table;
}

}  // namespace

const std::string& FrameDumpCharacter(uint8_t byte) {
  static const std::array<std::string, 256> kCharacters = MakeCharacters();
  return kCharacters[byte];
}

size_t FrameDumpLineCount(size_t dataSize) { return (dataSize + kFrameDumpBytesPerLine - 1) / kFrameDumpBytesPerLine; }

std::string FrameDumpLine(std::span<const uint8_t> data, size_t line) {
  const size_t start = line * kFrameDumpBytesPerLine;
  // Checked before any indexing, so a line past the end, or any line of empty data, gives an empty
  // string.
  if (line >= FrameDumpLineCount(data.size())) return {};
  const size_t count = std::min(kFrameDumpBytesPerLine, data.size() - start);
  static const char* kHex = "0123456789ABCDEF";
  char offset[24];
  // The offset is zero-padded to seven digits and widens beyond that; e.g. start 16 gives
  // "0000016: ".
  std::snprintf(offset, sizeof offset, "%07zu: ", start);
  std::string out = offset;
  out.reserve(out.size() + kFrameDumpBytesPerLine * 3 + 1 + count * 2);
  for (size_t i = 0; i < kFrameDumpBytesPerLine; ++i) {
    if (i < count) {
      const uint8_t b = data[start + i];
      out += kHex[b >> 4];
      out += kHex[b & 15];
      out += ' ';
    } else {
      out += "   ";
    }
  }
  out += ' ';
  for (size_t i = 0; i < count; ++i) out += FrameDumpCharacter(data[start + i]);
  return out;
}

std::vector<std::string> FrameDumpLines(std::span<const uint8_t> data) {
  std::vector<std::string> lines;
  const size_t n = FrameDumpLineCount(data.size());
  lines.reserve(n);
  for (size_t i = 0; i < n; ++i) lines.push_back(FrameDumpLine(data, i));
  return lines;
}

}  // namespace bexo
