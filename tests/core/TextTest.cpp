#include <gtest/gtest.h>

#include "core/Text.h"

namespace bexo::text {
namespace {

TEST(Utf8, StrictValidity) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},               // é
      {"\xE2\x82\xAC", true},           // €
      {"\xF0\x9F\x8E\xB5", true},       // U+1F3B5
      {"\xC0\xAF", false},              // overlong '/'
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xC3", false},                  // cut short
      {"\x80", false},                  // lone continuation
      {"a\xFF" "b", false},
      // The two- and three-byte forms at their edges, alone and after a run of ASCII.
      {"\xC2\x80\xDF\xBF", true},             // U+0080, U+07FF
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", true},  // U+0800, U+D7FF, U+E000, U+FFFF
      {"\xE0\x9F\xBF", false},                // overlong
      {"\xED\xBF\xBF", false},                // surrogate
      {"\xC3\x28", false},                     // no continuation
      {"\xE2\x28\xAC", false},
      {"\xE2\x82\x28", false},
      {"0123456789\xE2\x82\xAC", true},
      {"0123456789\xE2\x82", false},            // cut short at the end
      {"0123456789\xD0\x96x\xD0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
  EXPECT_EQ(SanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Utf16, WithAndWithoutByteOrderMark) {
  const uint8_t le[] = {0xFF, 0xFE, 'A', 0, 0xAC, 0x20};          // BOM LE, "A€"
  const uint8_t be[] = {0xFE, 0xFF, 0, 'A', 0x20, 0xAC};          // BOM BE
  const uint8_t noBom[] = {'A', 0, 0x3C, 0xD8, 0xB5, 0xDF};        // "A" + U+1F3B5 (LE)
  EXPECT_EQ(Utf16BomToUtf8(le), "A\xE2\x82\xAC");
  EXPECT_EQ(Utf16BomToUtf8(be), "A\xE2\x82\xAC");
  EXPECT_EQ(Utf16ToUtf8(noBom, Endian::Little), "A\xF0\x9F\x8E\xB5");
  // An unpaired surrogate becomes U+FFFD, an odd trailing byte is dropped.
  const uint8_t bad[] = {0x00, 0xD8, 'B', 0, 'x'};
  EXPECT_EQ(Utf16ToUtf8(bad, Endian::Little), "\xEF\xBF\xBD" "B");

  auto encoded = Utf8ToUtf16("A\xF0\x9F\x8E\xB5", Endian::Big, true);
  std::vector<uint8_t> expect = {0xFE, 0xFF, 0, 'A', 0xD8, 0x3C, 0xDF, 0xB5};
  EXPECT_EQ(encoded, expect);
  EXPECT_EQ(Utf16BomToUtf8(encoded), "A\xF0\x9F\x8E\xB5");
}

TEST(SingleByte, Windows1252RoundTripsEveryByte) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, char(b));
    std::string utf8 = Cp1252ToUtf8(one);
    EXPECT_TRUE(IsValidUtf8(utf8));
    std::string back;
    EXPECT_TRUE(Utf8ToCp1252(utf8, back)) << b;
    EXPECT_EQ(back, one) << b;
  }
  EXPECT_EQ(Cp1252ToUtf8(std::string("\x80")), "\xE2\x82\xAC");
  std::string out;
  EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD", out));  // a CJK character has no single byte
  EXPECT_EQ(out, "?");
}

TEST(SingleByte, Latin1) {
  EXPECT_EQ(Latin1ToUtf8(std::string("caf\xE9")), "caf\xC3\xA9");
  std::string out;
  EXPECT_TRUE(Utf8ToLatin1("caf\xC3\xA9", out));
  EXPECT_EQ(out, "caf\xE9");
  EXPECT_FALSE(Utf8ToLatin1("\xE2\x82\xAC", out));  // € is not in ISO-8859-1
  EXPECT_EQ(Utf8OrCp1252("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Utf8OrCp1252("caf\xC3\xA9"), "caf\xC3\xA9");
}

// The decoders skip a leading ASCII run eight bytes at a time: a non-ASCII byte at every place
// around and past those words is still seen.
TEST(SingleByte, NonAsciiAtEveryPlaceOfALongText) {
  for (size_t at = 0; at < 20; ++at) {
    std::string latin(20, 'a');
    latin[at] = '\xE9';
    std::string want(20, 'a');
    want.replace(at, 1, "\xC3\xA9");
    EXPECT_EQ(Latin1ToUtf8(latin), want) << at;
    EXPECT_EQ(Utf8OrCp1252(latin), want) << at;
    EXPECT_FALSE(IsValidUtf8(latin)) << at;
    EXPECT_TRUE(IsValidUtf8(want)) << at;
    latin[at] = '\x80';
    want = std::string(20, 'a');
    want.replace(at, 1, "\xE2\x82\xAC");
    EXPECT_EQ(Cp1252ToUtf8(latin), want) << at;
    want.replace(at, 3, "\xEF\xBF\xBD");
    EXPECT_EQ(SanitizeUtf8(latin), want) << at;
  }
  std::string ascii(33, 'z');
  EXPECT_EQ(Latin1ToUtf8(ascii), ascii);
  EXPECT_EQ(Cp1252ToUtf8(ascii), ascii);
}

TEST(Ascii, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_TRUE(SameText("Title", "TITLE"));
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));  // é and É are not folded
  EXPECT_FALSE(SameText("", "x"));
  EXPECT_TRUE(SameText("", ""));
  EXPECT_EQ(AsciiUpper("abc\xC3\xA9"), "ABC\xC3\xA9");
  EXPECT_LT(CompareText("abc", "ABD"), 0);
}

TEST(Numbers, ParseWithoutSurprises) {
  int64_t v;
  uint64_t u;
  EXPECT_TRUE(ParseInt64("-42", v));
  EXPECT_EQ(v, -42);
  EXPECT_TRUE(ParseInt64("-9223372036854775808", v));
  EXPECT_FALSE(ParseInt64("9223372036854775808", v));
  EXPECT_FALSE(ParseInt64("12a", v));
  EXPECT_FALSE(ParseInt64("", v));
  EXPECT_FALSE(ParseInt64("--1", v));
  EXPECT_FALSE(ParseInt64(" 1", v));
  EXPECT_TRUE(ParseUInt64("18446744073709551615", u));
  EXPECT_FALSE(ParseUInt64("18446744073709551616", u));
}

TEST(Strings, TrimTruncateAndSplit) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TruncateUtf8("a\xE2\x82\xAC", 3), "a");  // never cuts inside €
  EXPECT_EQ(TruncateUtf8("a\xE2\x82\xAC", 4), "a\xE2\x82\xAC");
  auto lines = SplitLines("A=1\r\nB=2\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "B=2");
  EXPECT_EQ(SplitLines("x\ny\rz").size(), 3u);
}

}  // namespace
}  // namespace bexo::text
