/*
 * Lowercases text by simple case folding. ASCII letters are handled directly; other code points go
 * through a sorted table of runs, where each run maps every stride-th code point in its range by a
 * fixed delta. The string version decodes each UTF-8 sequence, folds it, and copies the original
 * bytes when the code point is unchanged. Malformed bytes pass through untouched.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/Text.h"

namespace bexo::text {

namespace {

struct TFoldRun {
  char32_t first, last;
  int32_t delta;
  uint8_t stride;
};

constexpr TFoldRun kFoldRuns[] = {
#include "core/CaseFoldingTable.inc"
};

// The length of the UTF-8 sequence at `s[i]`, or 0 when the bytes there are not one; `cp` its value.
size_t DecodeOne(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return uint8_t(s[i + k]); };
  const uint8_t c = b(0);
  size_t n;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Rejects overlong encodings, values past U+10FFFF and surrogates; for example, E0 80 80 decodes
  // to 0, below the three-byte minimum 0x800, so it returns 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

char32_t SimpleCaseFold(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  // The last run starting at or before cp; runs never overlap.
  auto it = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), cp,
                             [](char32_t c, const TFoldRun& r) { return c < r.first; });
  if (it == std::begin(kFoldRuns)) return cp;
  const TFoldRun& r = *std::prev(it);
  // For a run starting at 0x100 with stride 2, only 0x100, 0x102 and so on fold; 0x101 leaves
  // remainder 1 and is returned unchanged.
  if (cp > r.last || (cp - r.first) % r.stride != 0) return cp;
  return char32_t(int32_t(cp) + r.delta);
}

std::string SimpleCaseFold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    if (c < 0x80) {
      out += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++i;
      continue;
    }
    char32_t cp;
    const size_t n = DecodeOne(s, i, cp);
    // Undecodable bytes are copied one at a time, so decoding resumes at the very next byte.
    if (n == 0) {
      out += char(c);
      ++i;
      continue;
    }
    const char32_t folded = SimpleCaseFold(cp);
    if (folded == cp)
      out.append(s.substr(i, n));
    else
      AppendUtf8(out, folded);
    i += n;
  }
  return out;
}

}  // namespace bexo::text
