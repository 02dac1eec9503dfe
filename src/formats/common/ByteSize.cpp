/*
 * Formats a byte count for display: below 1024 as the bare count with " Byte", otherwise in binary
 * units rounded to four significant digits, with two decimals and the caller's separator.
 */
#include "formats/common/ByteSize.h"

#include <cmath>
#include <cstdio>

namespace bexo {

std::string FormatByteSize(uint64_t bytes, const std::string& sep) {
  if (bytes < 1024) return std::to_string(bytes) + " Byte";
  static const char* const units[] = {" KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"};
  double v = double(bytes);
  int unit = -1;
  // Each step divides by 1024. For 1536 bytes v ends at 1.5 with unit 0, scale 1000 keeps 1.5,
  // snprintf gives "1.50", and the result is "1.50 KB".
  while (v >= 1024.0 && unit < 7) {
    v /= 1024.0;
    ++unit;
  }
  // Four significant digits, then always two decimals.
  double scale = v >= 1000 ? 1 : v >= 100 ? 10 : v >= 10 ? 100 : 1000;
  v = std::round(v * scale) / scale;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s(buf);
  size_t dot = s.find('.');
  if (dot != std::string::npos) s.replace(dot, 1, sep);
  return s + units[unit];
}

}  // namespace bexo
