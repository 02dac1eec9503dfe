/*
 * Converts between stored values and the text shown to users: play times, day-count dates, rating
 * and popularity classes, release types, genres, and the parts of summary lines. Dates are built
 * on civil-calendar day arithmetic in 64-bit integers, shifted so that 1899-12-30 is day 0, with
 * the time of day as the fraction. Parsing rejects rather than guesses: bad input gives false, an
 * empty string, or a fixed fallback value.
 */
#include "model/song/Conversions.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Text.h"

namespace bexo::model {

namespace {
#include "model/song/GenreTable.inc"

// Left-pads with zeros and never truncates: Pad(7,2) gives "07", Pad(123,2) gives "123".
std::string Pad(int64_t v, int width) {
  std::string s = std::to_string(v);
  while (int(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Days from 0001-01-01 (day 1) in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

// Subtracting this day number makes 1899-12-30 equal to 0.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // day 0 of the day counts

// Gregorian leap rule: 2000 and 2024 are leap years, 1900 is not. Only years 1..9999 are accepted.
bool ValidDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int dim = days[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) dim = 29;
  return d <= dim;
}

// Reads exactly n digits with no sign; fails if the text is too short or a character is not a
// digit.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Gives the text after the first marker, or an empty string when the marker is absent.
std::string After(std::string_view line, std::string_view marker) {
  size_t p = line.find(marker);
  if (p == std::string_view::npos) return {};
  return std::string(line.substr(p + marker.size()));
}

// Gives the text before the first marker, or the whole text when the marker is absent.
std::string UpTo(std::string_view text, std::string_view marker) {
  size_t p = text.find(marker);
  return std::string(p == std::string_view::npos ? text : text.substr(0, p));
}

}  // namespace

std::string MakePlayTime(double seconds) {
  // Play times above ten years are not real; treat them like the other nonsense values.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 3.2e8) seconds = 0;
  // Example: 187.5 rounds to 188 (the even neighbour), giving "03 min 08 sec". The minutes are
  // never capped, so they can exceed two digits.
  int64_t n = int64_t(std::nearbyint(seconds));  // the default rounding mode: halves to even
  int64_t minutes = n / 60;
  int64_t secs = n - 60 * minutes;
  return Pad(minutes, 2) + " min " + Pad(secs, 2) + " sec";
}

std::string FormatPlayTimeMS(int64_t ms) {
  // Example: 3723456 gives "01:02:03.45". Only the first two digits of the milliseconds are kept,
  // with no rounding.
  if (ms == 4294967295LL || ms < 0) ms = 0;
  int64_t s = ms / 1000;
  int64_t hours = s / 3600;
  int64_t minutes = (s - 3600 * hours) / 60;
  int64_t secs = s - 3600 * hours - 60 * minutes;
  std::string rest = Pad(ms % 1000, 3).substr(0, 2);
  return Pad(hours, 2) + ":" + Pad(minutes, 2) + ":" + Pad(secs, 2) + "." + rest;
}

bool StrToInt32(std::string_view text, int32_t& out) {
  int64_t v;
  if (!text::ParseInt64(text, v)) return false;
  // Parses into 64 bits first, so out-of-range text such as "2147483648" fails instead of wrapping
  // around.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = int32_t(v);
  return true;
}

bool IsStrInt(std::string_view text) {
  int32_t v;
  return StrToInt32(text, v);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  // Before day 0, the time is subtracted so the fraction's size is still the time of day. For
  // example, 1899-12-29 at 12:00 gives -1 - 0.5 = -1.5.
  double date = double(DaysFromCivil(year, month, day) - kEpochOffset);
  double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / 86400000.0;
  return date < 0 ? date - time : date + time;
}

bool DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& ms) {
  // Values beyond 3e6 days fall outside years 1..9999 and are refused.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return false;
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  CivilFromDays(int64_t(whole) + kEpochOffset, year, month, day);
  int64_t totalMs = int64_t(std::llround(frac * 86400000.0));
  // Rounding can reach a full day (86400000 ms); that result is clamped to 23:59:59.999 so the
  // date does not change.
  if (totalMs >= 86400000) totalMs = 86400000 - 1;
  hour = int(totalMs / 3600000);
  minute = int(totalMs / 60000 % 60);
  second = int(totalMs / 1000 % 60);
  ms = int(totalMs % 1000);
  return true;
}

std::string FormatIsoDateTime(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(value, y, mo, d, h, mi, s, ms)) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return buf;
}

// Accepts a date alone, date plus HH:MM, date plus HH:MM:SS, or that plus a fraction, with 'T' or
// a space after the date. The hour, minute and second limits are checked only when a time is
// present.
bool ParseDate(std::string_view t, TDateTime& out) {
  std::string s = text::Trim(t);
  int y, m, d, h = 0, mi = 0, sec = 0, ms = 0;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, m) ||
      !Digits(s, 8, 2, d))
    return false;
  if (!ValidDate(y, m, d)) return false;
  if (s.size() > 10) {
    if ((s[10] != 'T' && s[10] != ' ') || s.size() < 16 || s[13] != ':' || !Digits(s, 11, 2, h) ||
        !Digits(s, 14, 2, mi))
      return false;
    size_t p = 16;
    if (s.size() > p) {
      if (s[p] != ':' || !Digits(s, p + 1, 2, sec)) return false;
      p += 3;
      if (s.size() > p) {
        if (s[p] != '.' || s.size() < p + 2) return false;
        std::string frac = s.substr(p + 1);
        for (char c : frac)
          if (c < '0' || c > '9') return false;
        // The fraction is cut or padded to three digits: ".5" gives 500 ms, ".12345" gives 123 ms.
        // The '.' must be followed by at least one digit.
        frac.resize(3, '0');
        ms = std::stoi(frac);
      }
    }
    if (h > 23 || mi > 59 || sec > 59) return false;
  }
  out = EncodeDateTime(y, m, d, h, mi, sec, ms);
  return true;
}

bool IsStringDate(std::string_view text) {
  TDateTime d;
  return ParseDate(text, d);
}

TDateTime MakeDate(std::string_view t) {
  std::string s = text::Trim(t);
  int year = 0;
  size_t n = 0;
  while (n < s.size() && n < 5 && s[n] >= '0' && s[n] <= '9') ++n;
  // A whole number, or a leading four-digit year followed by a separator ("2019-05-04").
  bool whole = n == s.size() && n > 0 && n <= 4;
  bool leading = n == 4 && s.size() > 4;
  if (whole || leading) year = std::stoi(s.substr(0, n));
  if (year < 1 || year > 9999) year = 1899;
  return EncodeDateTime(year, 1, 1, 1, 1, 1, 1);
}

// Bands: 0 is unrated, 1-31 one star, 32-95 two, 96-159 three, 160-223 four, and 224 upward five.
TRating GetRating(int v) {
  if (v == 0) return UnRated;
  if (v >= 1 && v <= 31) return OneStar;
  if (v >= 32 && v <= 95) return TwoStars;
  if (v >= 96 && v <= 159) return ThreeStars;
  if (v >= 160 && v <= 223) return FourStars;
  return FiveStars;
}

int GetRatingAsIndex(std::string_view text) {
  int32_t v;
  if (!StrToInt32(text, v) || v < 0 || v > 255) return 0;
  return int(GetRating(v));
}

// Only 102 and 127 differ from their band: both would be three stars by band, but here 102 gives
// one star and 127 gives two.
TRating GetRatingFromItemValue(int v) {
  switch (v) {
    case 102: return OneStar;
    case 127: return TwoStars;
    case 153: return ThreeStars;
    case 178: return FourStars;
    case 255: return FiveStars;
    default: return GetRating(v);
  }
}

// Only these exact values are classed; every other value, including 0, gives NotRated.
TPopularity GetPopularity(int v) {
  switch (v) {
    case 178: return BelowKnown;
    case 153: return Known;
    case 127: return BelowWellKnown;
    case 102: return WellKnown;
    case 76: return BelowFamous;
    case 51: return Famous;
    case 25: return VeryFamous;
    default: return NotRated;
  }
}

int GetPopularityAsIndex(std::string_view text) {
  int32_t v;
  if (!StrToInt32(text, v)) return 0;
  return int(GetPopularity(v));
}

// The inverse of GetPopularity for 1..7. Any other index, including 0, comes back as its own
// number in text.
std::string GetPopularityFromindex(int index) {
  static const char* values[] = {"", "178", "153", "127", "102", "76", "51", "25"};
  if (index < 1 || index > 7) return std::to_string(index);
  return values[index];
}

// Values 1..5 are returned unchanged; everything else gives 0 (NotSet).
int GetQuality(int value) { return value >= 1 && value <= 5 ? value : 0; }

std::string GetReleaseTypeAsText(int code) {
  static const char* names[] = {"",     "Single/Maxi", "Album", "Anthology", "Bootleg",      "Sampler", "Sound track", "Live",
                                "Compilation", "Audiobook", "Sound effect", "Video", "DVD", "Digital", "EP"};
  // The 0..14 range matches the 15 entries of the table; code 0 gives an empty name.
  if (code < 0 || code > 14) return {};
  return names[code];
}

int GetReleaseTypeAsIndex(int code) {
  static const int positions[] = {0, 10, 0, 1, 3, 9, 12, 8, 4, 2, 11, 13, 6, 5, 7};
  if (code < 0 || code > 14) return 0;
  return positions[code];
}

const char* GenreMemberName(int ordinal) {
  if (ordinal < 0 || ordinal >= kGenreCount) return nullptr;
  return kGenreMembers[ordinal];
}

int GetGenre(std::string_view text) {
  // The comparison is exact and case-sensitive; text that matches no spelling gives 0.
  for (const auto& g : kGenreSpellings)
    if (text == g.text) return g.ordinal;
  return 0;
}

TSummaryParts ParseCOMM(std::string_view line) {
  TSummaryParts p;
  // Cuts fields by markers. For example, "Description=d Comment=c Frame=COMM" gives caption "d",
  // item1 "c" and item2 "COMM". A missing end marker lets a field run to the end of the line.
  if (line.find("Description") != std::string_view::npos) p.caption = text::Trim(UpTo(After(line, "Description="), "Comment="));
  p.item1 = text::Trim(UpTo(After(line, "Comment="), "Frame="));
  p.item2 = text::Trim(After(line, "Frame="));
  return p;
}

TSummaryParts ParseWXXX(std::string_view line) {
  TSummaryParts p;
  p.caption = text::Trim(UpTo(After(line, "Description="), " URL="));
  // The markers include their leading space, so only " URL=" after a separator ends the
  // description.
  p.item1 = text::Trim(UpTo(After(line, " URL="), " Frame="));
  p.item2 = text::Trim(After(line, "Frame="));
  return p;
}

TSummaryParts ParseUFID(std::string_view line) {
  TSummaryParts p;
  // Example: "Owner=o Identifier=i Frame=UFID" gives caption "o", item1 "i" and item2 "UFID".
  p.caption = text::Trim(UpTo(After(line, "Owner="), "Identifier="));
  p.item1 = text::Trim(UpTo(After(line, "Identifier="), "Frame="));
  p.item2 = text::Trim(After(line, "Frame="));
  return p;
}

TSummaryParts ParseList(std::string_view line) {
  TSummaryParts p;
  if (line.find("Description") != std::string_view::npos) p.caption = text::Trim(After(line, "Description="));
  // These markers come in the order Frame=, Content=, Description=. Each field runs up to the next
  // marker, and the description runs to the end of the line.
  p.item1 = text::Trim(UpTo(After(line, "Content="), "Description="));
  p.item2 = text::Trim(UpTo(After(line, "Frame="), "Content="));
  return p;
}

}  // namespace bexo::model
