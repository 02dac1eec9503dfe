/*
 * Tests the hex dump of frame data. Each line covers sixteen bytes: a decimal offset zero-padded
 * to seven digits, the hex pairs, then the bytes as Windows-1252 characters, with unprintable
 * bytes shown as underscores. A short last line is padded so its characters line up, and offsets
 * widen past seven digits.
 */
#include <gtest/gtest.h>

#include "formats/id3v2/FrameDump.h"

namespace bexo {
namespace {

// Each int is cut to its low 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

TEST(FrameDump, TwentyBytesMakeAFullLineAndAShortOne) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 20; ++i) data.push_back(uint8_t('A' + i));
  auto lines = FrameDumpLines(data);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "0000000: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
  // Four bytes, twelve three-blank pads, the separating blank, four characters.
  EXPECT_EQ(lines[1], "0000016: 51 52 53 54 " + std::string(12 * 3, ' ') + " QRST");
  // Asking for a line past the last gives an empty string.
  EXPECT_EQ(FrameDumpLine(data, 2), "");
  EXPECT_TRUE(FrameDumpLines({}).empty());
}

TEST(FrameDump, CharactersAreWindows1252WithUnprintableBytesAsUnderscores) {
  struct Case {
    uint8_t byte;
    const char* shown;
  } cases[] = {
      {0x00, "_"},          {0x1F, "_"},          {0x20, " "},          {0x7E, "~"},
      {0x7F, "_"},          {0x80, "\u20AC"},     {0x81, "_"},          {0x8D, "_"},
      {0x8F, "_"},          {0x90, "_"},          {0x9D, "_"},          {0x9F, "\u0178"},
      {0xA0, "\u00A0"},     {0xE9, "\u00E9"},     {0xFE, "\u00FE"},     {0xFF, "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameDumpCharacter(c.byte), c.shown) << int(c.byte);
  auto data = Bytes({0x00, 0x7F, 0x81, 0xA0, 0xFF});
  EXPECT_EQ(FrameDumpLine(data, 0), "0000000: 00 7F 81 A0 FF " + std::string(11 * 3, ' ') + " ___\u00A0_");
}

TEST(FrameDump, OffsetsGrowPastSevenDigits) {
  std::vector<uint8_t> data(16 * 1024 * 1024 + 3, 0x41);
  const size_t last = FrameDumpLineCount(data.size()) - 1;
  // 16 MiB + 3 bytes make 1048576 full lines and one short line, so the last index is 1048576, at
  // offset 16777216.
  EXPECT_EQ(last, 1048576u);
  EXPECT_EQ(FrameDumpLine(data, last).substr(0, 10), "16777216: ");
  // 624999 × 16 = 9999984, the last offset that still fits in seven digits.
  EXPECT_EQ(FrameDumpLine(data, 624999).substr(0, 9), "9999984: ");
}

}  // namespace
}  // namespace bexo
