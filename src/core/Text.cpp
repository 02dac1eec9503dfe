/*
 * Converts between UTF-8 and UTF-16, ISO-8859-1 and Windows-1252 text, and provides ASCII case
 * folding, trimming, decimal parsing and line splitting. DecodeOne validates and decodes one UTF-8
 * sequence at a time. PutUtf8 encodes one code point into a buffer that the caller has sized for
 * the worst case and shrinks afterwards. AsciiPrefix lets the validator and the single-byte
 * decoders skip a leading ASCII run eight bytes at a time. Invalid input is reported as U+FFFD, as
 * '?' or as a false result, never by an exception.
 */
#include "core/Text.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace bexo::text {

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes, which map to U+0080.. (C1).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns the code point and advances i; -1 for an invalid sequence (i advanced by one).
int32_t DecodeOne(const uint8_t* p, size_t n, size_t& i) {
  // The caller must ensure i < n. Lead bytes 0xC0, 0xC1 and 0xF5..0xFF reach the else branch,
  // since they could only start overlong or out-of-range forms. Example: C3 A9 gives len 2 and cp
  // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  uint8_t c = p[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++i;
    return -1;
  }
  // A sequence cut off by the end of the buffer is one error at its lead byte. Each continuation
  // byte that follows then fails on its own as a lead byte.
  if (i + size_t(len) > n) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    uint8_t cc = p[i + size_t(k)];
    // On a bad continuation byte only the lead byte is consumed, so the byte that broke the
    // sequence is decoded again as a possible new start.
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = cp << 6 | (cc & 0x3F);
  }
  // Two-byte forms need no overlong check here, because 0xC0 and 0xC1 were refused above. Example:
  // E0 80 80 assembles cp 0, which is below 0x800, so it is rejected. ED A0 80 gives 0xD800, a
  // surrogate, and is rejected too.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += size_t(len);
  return int32_t(cp);
}

}  // namespace

namespace {

// Writes one code point (U+FFFD for a surrogate or beyond U+10FFFF) at `d`; returns the end.
char* PutUtf8(char* d, char32_t cp) {
  // Replacing surrogates and values past U+10FFFF first means at most four bytes are ever written.
  // Every caller's buffer sizing relies on that.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    *d++ = char(cp);
  } else if (cp < 0x800) {
    *d++ = char(0xC0 | (cp >> 6));
    *d++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *d++ = char(0xE0 | (cp >> 12));
    *d++ = char(0x80 | ((cp >> 6) & 0x3F));
    *d++ = char(0x80 | (cp & 0x3F));
  } else {
    *d++ = char(0xF0 | (cp >> 18));
    *d++ = char(0x80 | ((cp >> 12) & 0x3F));
    *d++ = char(0x80 | ((cp >> 6) & 0x3F));
    *d++ = char(0x80 | (cp & 0x3F));
  }
  return d;
}

// The length of the leading run of ASCII bytes.
size_t AsciiPrefix(const uint8_t* p, size_t n) {
  size_t i = 0;
  // Tests eight bytes per step: a word with any high bit set holds a non-ASCII byte. The byte-wise
  // loop below then finds which byte it is and also covers the last n % 8 bytes. memcpy avoids an
  // unaligned load.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Decodes single bytes through `map` (a code point per byte): an ASCII text is copied as it is, the
// rest is written into a buffer sized for the worst case (three bytes per input byte).
template <class Map>
std::string SingleByteToUtf8(std::span<const uint8_t> b, Map map) {
  size_t ascii = AsciiPrefix(b.data(), b.size());
  // Example: "abc" followed by byte 0xE9 under the Latin-1 map. ascii is 3 and the buffer grows to
  // 6. 0xE9 is written as two bytes, and the string shrinks to 5.
  std::string out(reinterpret_cast<const char*>(b.data()), ascii);
  if (ascii == b.size()) return out;
  out.resize(ascii + 3 * (b.size() - ascii));
  char* d = out.data() + ascii;
  for (size_t i = ascii; i < b.size(); ++i) d = PutUtf8(d, map(b[i]));
  out.resize(size_t(d - out.data()));
  return out;
}

}  // namespace

bool IsValidUtf8(std::span<const uint8_t> b) {
  const uint8_t* p = b.data();
  const size_t n = b.size();
  // Skips the leading ASCII run up front; the loop then handles mixed text byte by byte.
  size_t i = AsciiPrefix(p, n);
  while (i < n) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Two- and three-byte forms (every European and CJK letter) checked here; the rest, and every
    // error, by the full decoder.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    // p[i+2] is checked as a continuation byte here. The [low, high] test below covers the second
    // byte's continuation check too, since that range lies within 0x80..0xBF.
    if (c >= 0xE0 && c <= 0xEF && i + 2 < n && (p[i + 2] & 0xC0) == 0x80) {
      const uint8_t c1 = p[i + 1];
      const uint8_t low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong form
      const uint8_t high = c == 0xED ? 0x9F : 0xBF;  // no surrogate
      if (c1 >= low && c1 <= high) {
        i += 3;
        continue;
      }
    }
    if (DecodeOne(p, n, i) < 0) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view s) {
  return IsValidUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// PutUtf8 writes at most four bytes, so the stack buffer always suffices.
void AppendUtf8(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, size_t(PutUtf8(buf, cp) - buf));
}

std::u32string Utf8ToCodePoints(std::string_view s) {
  std::u32string out;
  auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    int32_t cp = DecodeOne(p, s.size(), i);
    out += cp < 0 ? char32_t(0xFFFD) : char32_t(cp);
  }
  return out;
}

std::string SanitizeUtf8(std::string_view s) {
  // Valid input is returned as a plain copy, without a decoding pass.
  if (IsValidUtf8(s)) return std::string(s);
  // Each byte of the input gives at most three bytes (U+FFFD for a byte that starts nothing).
  std::string out(3 * s.size(), '\0');
  char* d = out.data();
  auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t i = 0;
  // DecodeOne consumes one byte per error, so each bad byte becomes one three-byte U+FFFD; that is
  // what the 3 * size buffer allows for. Valid sequences keep their own length.
  while (i < s.size()) {
    int32_t cp = DecodeOne(p, s.size(), i);
    d = PutUtf8(d, cp < 0 ? 0xFFFD : char32_t(cp));
  }
  out.resize(size_t(d - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::span<const uint8_t> b, Endian e) {
  // Example: 7 input bytes give n = 3, and the seventh byte is never read.
  size_t n = b.size() / 2;
  // A code unit gives at most three bytes; a surrogate pair (two units) gives four.
  std::string out(3 * n, '\0');
  char* d = out.data();
  auto unit = [&](size_t k) -> uint16_t {
    return e == Endian::Little ? uint16_t(b[2 * k] | b[2 * k + 1] << 8) : uint16_t(b[2 * k] << 8 | b[2 * k + 1]);
  };
  for (size_t k = 0; k < n; ++k) {
    uint16_t u = unit(k);
    if (u < 0x80) {
      *d++ = char(u);
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 < n) {
        uint16_t lo = unit(k + 1);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          // A high unit followed by a low unit combines into one code point. Example: D83D DE00
          // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes, and ++k skips
          // the low unit.
          d = PutUtf8(d, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
          ++k;
          continue;
        }
      }
      // A high surrogate at the end, or one not followed by a low surrogate, becomes U+FFFD. The
      // next unit is then decoded on its own.
      d = PutUtf8(d, 0xFFFD);
    } else {
      d = PutUtf8(d, u);  // a lone low surrogate becomes U+FFFD
    }
  }
  out.resize(size_t(d - out.data()));
  return out;
}

std::string Utf16BomToUtf8(std::span<const uint8_t> b, Endian fallback) {
  // Only an exact two-byte mark counts. It is stripped, and the byte order it names overrides
  // `fallback`.
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return Utf16ToUtf8(b.subspan(2), Endian::Little);
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return Utf16ToUtf8(b.subspan(2), Endian::Big);
  return Utf16ToUtf8(b, fallback);
}

std::vector<uint8_t> Utf8ToUtf16(std::string_view s, Endian e, bool withBom) {
  std::vector<uint8_t> out;
  // Each UTF-8 byte yields at most one UTF-16 unit: a four-byte form gives two units, and a bad
  // byte gives one U+FFFD. So two output bytes per input byte, plus the mark, is an upper bound.
  out.reserve(s.size() * 2 + 2);
  auto put = [&](uint16_t u) {
    if (e == Endian::Little) {
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
    } else {
      out.push_back(uint8_t(u >> 8));
      out.push_back(uint8_t(u));
    }
  };
  if (withBom) put(0xFEFF);
  for (char32_t cp : Utf8ToCodePoints(s)) {
    // Code points above U+FFFF are split into a surrogate pair. Utf8ToCodePoints never yields
    // surrogates or values past U+10FFFF, so each pair is well formed.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(uint16_t(0xD800 + (cp >> 10)));
      put(uint16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      put(uint16_t(cp));
    }
  }
  return out;
}

std::string Latin1ToUtf8(std::span<const uint8_t> b) {
  // Each Latin-1 byte is its own code point, so the result needs at most two bytes per input byte.
  return SingleByteToUtf8(b, [](uint8_t c) { return char32_t(c); });
}

std::string Latin1ToUtf8(std::string_view b) {
  return Latin1ToUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
}

bool Utf8ToLatin1(std::string_view s, std::string& out) {
  out.clear();
  bool all = true;
  for (char32_t cp : Utf8ToCodePoints(s)) {
    // Any code point above 0xFF, including U+FFFD produced by invalid input, is written as '?' and
    // makes the result false.
    if (cp > 0xFF) {
      out += '?';
      all = false;
    } else {
      out += char(cp);
    }
  }
  return all;
}

std::string Cp1252ToUtf8(std::span<const uint8_t> b) {
  return SingleByteToUtf8(b, [](uint8_t c) {
    // The five undefined bytes keep their C1 code points, so they round-trip.
    return c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] != 0 ? kCp1252High[c - 0x80] : char32_t(c);
  });
}

std::string Cp1252ToUtf8(std::string_view b) {
  return Cp1252ToUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
}

bool Utf8ToCp1252(std::string_view s, std::string& out) {
  out.clear();
  bool all = true;
  for (char32_t cp : Utf8ToCodePoints(s)) {
    // ASCII and 0xA0..0xFF are the same code points in Windows-1252 and Unicode, so each maps
    // straight to one byte.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += char(cp);
      continue;
    }
    int found = -1;
    // Searches the 32-entry table for the remaining code points. An undefined entry (0) matches
    // its own C1 code point 0x80 + k, so bytes that Cp1252ToUtf8 passed through come back
    // unchanged.
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] != 0 ? kCp1252High[k] == cp : char32_t(0x80 + k) == cp) {
        found = k;
        break;
      }
    }
    if (found >= 0) {
      out += char(0x80 + found);
    } else {
      out += '?';
      all = false;
    }
  }
  return all;
}

std::string Utf8OrCp1252(std::string_view b) {
  // Valid UTF-8 is kept as it is. Windows-1252 decodes every byte to some code point, so the
  // fallback always yields UTF-8 text.
  if (IsValidUtf8(b)) return std::string(b);
  return Cp1252ToUtf8(b);
}

// Only 'a'..'z' and 'A'..'Z' change. Bytes of multi-byte UTF-8 sequences are all above 0x7F and
// pass through untouched.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  // Texts of different lengths are never equal. Non-ASCII bytes must match exactly, since only
  // ASCII letters are folded.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Orders by the upper-cased bytes read as unsigned values. When one text is a prefix of the other,
// the shorter comes first. Example: "abc" against "ABD" gives -1.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = uint8_t(AsciiUpper(a[i])), y = uint8_t(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string Trim(std::string_view s) {
  // Every byte up to 0x20 counts as blank, so tabs, line breaks, NUL and other control bytes are
  // trimmed too.
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= 0x20) ++b;
  while (e > b && uint8_t(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && uint8_t(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(0, e));
}

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= 0x20) ++b;
  while (e > b && uint8_t(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string&& s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= 0x20) ++b;
  while (e > b && uint8_t(s[e - 1]) <= 0x20) --e;
  // The tail is erased first, so the erase at the front moves only the bytes that are kept.
  s.erase(e);
  s.erase(0, b);
  return std::move(s);
}

std::string TrimRight(std::string&& s) {
  size_t e = s.size();
  while (e > 0 && uint8_t(s[e - 1]) <= 0x20) --e;
  s.erase(e);
  return std::move(s);
}

bool ParseUInt64(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  size_t i = 0;
  // Only a leading '+' is allowed; a '-' fails as a non-digit below. An empty string or a bare
  // sign is refused.
  if (s[0] == '+') i = 1;
  if (i == s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    uint64_t d = uint64_t(s[i] - '0');
    // Refuses before overflowing: v * 10 + d fits exactly when v <= (max - d) / 10. Example: with
    // v = 1844674407370955161, the digit 5 still fits and gives the maximum, but 6 fails.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  // `out` is written only on success; every failure leaves it unchanged.
  out = v;
  return true;
}

bool ParseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  bool neg = s[0] == '-';
  std::string_view digits = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
  // Refuses a second sign. For example, "-+5" would otherwise reach ParseUInt64 as "+5" and be
  // accepted.
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return false;
  uint64_t v;
  if (!ParseUInt64(digits, v)) return false;
  if (neg) {
    // The negative range reaches one past INT64_MAX. Example: "-9223372036854775808" gives v =
    // 2^63. That cannot be negated as int64_t, so it is mapped to the minimum directly.
    if (v > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    out = v == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                   : -int64_t(v);
  } else {
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    out = int64_t(v);
  }
  return true;
}

std::string TruncateUtf8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  size_t cut = maxBytes;
  while (cut > 0 && (uint8_t(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut));
}

std::vector<std::string> SplitLines(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // CR LF counts as one break, while CR CR gives an empty line between. A trailing break adds no
    // empty last line, and an empty input gives no lines at all.
    if (s[i] == '\r' || s[i] == '\n') {
      out.emplace_back(s.substr(start, i - start));
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < s.size()) out.emplace_back(s.substr(start));
  return out;
}

}  // namespace bexo::text
