#pragma once
// Text codecs and comparisons. Text inside the tag library is UTF-8 in std::string. Legacy single-byte
// text is Windows-1252 by our own table (never the process locale); ID3v2 encoding 0 is ISO-8859-1.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bexo::text {

// Strict UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);
bool IsValidUtf8(std::span<const uint8_t> b);
// Invalid sequences become U+FFFD.
std::string SanitizeUtf8(std::string_view s);

void AppendUtf8(std::string& out, char32_t cp);
// Decodes UTF-8 to code points; invalid sequences give U+FFFD.
std::u32string Utf8ToCodePoints(std::string_view s);

enum class Endian { Little, Big };
// UTF-16 without byte-order mark in the given byte order. Unpaired surrogates become U+FFFD; an odd
// trailing byte is ignored.
std::string Utf16ToUtf8(std::span<const uint8_t> b, Endian e);
// UTF-16 that may start with a byte-order mark (FF FE little, FE FF big); without one `fallback` applies.
std::string Utf16BomToUtf8(std::span<const uint8_t> b, Endian fallback = Endian::Little);
std::vector<uint8_t> Utf8ToUtf16(std::string_view s, Endian e, bool withBom);

std::string Latin1ToUtf8(std::span<const uint8_t> b);
std::string Latin1ToUtf8(std::string_view b);
// True when every character is in ISO-8859-1; `out` holds the bytes.
bool Utf8ToLatin1(std::string_view s, std::string& out);

std::string Cp1252ToUtf8(std::span<const uint8_t> b);
std::string Cp1252ToUtf8(std::string_view b);
// Characters outside Windows-1252 become '?'; returns false when any did.
bool Utf8ToCp1252(std::string_view s, std::string& out);
// The bytes as UTF-8 when they are valid UTF-8, else as Windows-1252.
std::string Utf8OrCp1252(std::string_view b);

// ASCII-only case folding and comparison (names of tag items and frame descriptions).
char AsciiUpper(char c);
char AsciiLower(char c);
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

// Removes leading and trailing blanks and control characters (bytes <= 0x20).
std::string Trim(std::string_view s);
std::string TrimRight(std::string_view s);
// The same for a text that is given away: trimmed where it lies, without a copy.
std::string Trim(std::string&& s);
std::string TrimRight(std::string&& s);
// The trimmed part of `s` itself, for tests and comparisons that keep no copy.
std::string_view TrimView(std::string_view s);
// Literals are views.
inline std::string Trim(const char* s) { return Trim(std::string_view(s)); }
inline std::string TrimRight(const char* s) { return TrimRight(std::string_view(s)); }

// Decimal parsing that never throws. Accepts an optional sign and digits only.
bool ParseInt64(std::string_view s, int64_t& out);
bool ParseUInt64(std::string_view s, uint64_t& out);

// Cuts a UTF-8 string to at most `maxBytes` bytes without splitting a character.
std::string TruncateUtf8(std::string_view s, size_t maxBytes);

std::vector<std::string> SplitLines(std::string_view s);  // splits at CR LF, LF or CR

}  // namespace bexo::text

namespace bexo::text {

// Unicode simple case folding (CaseFolding.txt, statuses C and S): one code point to one, no
// language-specific forms ("ß" stays, "İ" stays). Two texts are equal ignoring case when their folds
// are equal. Bytes that are not UTF-8 are kept as they are.
char32_t SimpleCaseFold(char32_t cp);
std::string SimpleCaseFold(std::string_view s);

}  // namespace bexo::text
