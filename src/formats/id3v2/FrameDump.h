#pragma once
// The hexadecimal dump of an ID3v2 frame's data, one line per 16 bytes:
//   "0000016: 41 42 43 44                                      ABCD"
// the offset in decimal (at least 7 digits), ": ", each byte as two upper-case hexadecimal digits and
// a blank (three blanks for each byte missing from a short last line), one blank, then one character
// per byte: the byte's Windows-1252 character (as UTF-8), or "_" for control bytes, 0x7F, 0xFF and the
// five bytes Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D).
//
// The data is the frame as loaded: unsynchronisation undone, compressed data as stored, a 2.2 PIC in
// its APIC form. Lines are made one at a time, so a view can draw only those it shows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bexo {

constexpr size_t kFrameDumpBytesPerLine = 16;

size_t FrameDumpLineCount(size_t dataSize);
// Line `line` (from 0); empty past the end.
std::string FrameDumpLine(std::span<const uint8_t> data, size_t line);
std::vector<std::string> FrameDumpLines(std::span<const uint8_t> data);
// The character column's text for one byte.
const std::string& FrameDumpCharacter(uint8_t byte);

}  // namespace bexo
