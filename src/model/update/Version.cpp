/*
 * Describes program versions for the update check: getters that accept null, the running version,
 * comparison by build alone, text forms, and the parser of the server's version file.
 * ParseVersionFile normalises the lines, checks the five fixed lines in order, stops at the first
 * bad one with a reason naming its line, and assigns `out` only after every check has passed. Its
 * address and file-name checks come from Address.h, so any version it accepts has addresses that
 * CheckAddress allows and a FileName that InstallerFileName allows.
 */
#include "model/update/Version.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "core/Text.h"
#include "model/ModelVersion.h"
#include "model/update/Address.h"

namespace bexo::model {

int32_t GetMajorVersion(const TVersion* v) { return v ? v->MajorVersion : 0; }
int32_t GetMinorVersion(const TVersion* v) { return v ? v->MinorVersion : 0; }
int32_t GetRelease(const TVersion* v) { return v ? v->Release : 0; }
int64_t GetBuild(const TVersion* v) { return v ? v->Build : 0; }
std::string GetPlatform(const TVersion* v) { return v ? v->Platform : std::string(); }
TDateTime GetReleaseDate(const TVersion* v) { return v ? v->ReleaseDate : 0; }
int32_t GetSize(const TVersion* v) { return v ? v->Size : 0; }
std::string GetUpdateInstallerURL(const TVersion* v) { return v ? v->UpdateInstallerURL : std::string(); }
std::string GetUpdateInstallerURL2(const TVersion* v) { return v ? v->UpdateInstallerURL2 : std::string(); }

TVersion CurrentVersion() {
  const TProgramVersion p = ProgramVersionNumbers();
  TVersion v;
  v.MajorVersion = p.major;
  v.MinorVersion = p.minor;
  v.Release = p.release;
  v.Build = p.build;
  v.ReleaseDate = EncodeDateTime(2021, 4, 30);
  v.Platform = "x86";
  return v;
}

// A missing latest version has build 0, so it is not newer than any current build of 0 or more.
bool IsNewerVersion(const TVersion* latest, const TVersion* current) { return GetBuild(latest) > GetBuild(current); }

std::string DottedVersion(const TVersion& v) {
  return std::to_string(v.MajorVersion) + "." + std::to_string(v.MinorVersion) + "." + std::to_string(v.Release);
}

std::string FullVersion(const TVersion& v) { return DottedVersion(v) + "." + std::to_string(v.Build); }

std::string VersionLabel(const TVersion& v) {
  return "v" + DottedVersion(v) + " (Build " + std::to_string(v.Build) + ")";
}

std::string IsoDate(TDateTime date) {
  int y, mo, d, h, mi, s, ms;
  // A date that cannot be decoded gives empty text.
  if (!DecodeDateTime(date, y, mo, d, h, mi, s, ms)) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  return buf;
}

namespace {

// A decimal number of digits alone (no sign, no blank), at most `max`.
bool ParseDecimal(std::string_view s, uint64_t max, uint64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = uint64_t(c - '0');
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Empty parts are kept: "1..2" gives three parts and "" gives one empty part, so callers can count
// fields exactly.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string ReplaceAll(std::string s, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains `what` is not
  // replaced again.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

bool IsRealDate(uint64_t day, uint64_t month, uint64_t year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // Gregorian leap years: 29.2.1900 is refused and 29.2.2000 is accepted.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= uint64_t(days[month - 1] + (month == 2 && leap ? 1 : 0));
}

}  // namespace

bool ParseVersionFile(std::string_view text, std::string_view platform, TVersion& out, std::string& why) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines = Split(text, '\n');
  // A final newline leaves one empty piece after Split. Dropping it keeps a file that ends in "\n"
  // from counting an extra line, while blank lines inside the file still count.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the last line's end
  for (auto& line : lines) {
    // The CR is removed before trimming, so blanks before a CR LF end are trimmed too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
  }
  if (lines.size() < 5) {
    why = "the version file has " + std::to_string(lines.size()) + " line" + (lines.size() == 1 ? "" : "s") +
          "; five are needed";
    return false;
  }
  TVersion v;
  const auto numbers = Split(lines[0], '.');
  uint64_t n[4] = {};
  const uint64_t int32Max = uint64_t(std::numeric_limits<int32_t>::max());
  const uint64_t int64Max = uint64_t(std::numeric_limits<int64_t>::max());
  // The build may reach the int64 maximum and the other parts the int32 maximum. These bounds keep
  // the narrowing casts below exact.
  if (numbers.size() != 4 || !ParseDecimal(numbers[0], int32Max, n[0]) || !ParseDecimal(numbers[1], int32Max, n[1]) ||
      !ParseDecimal(numbers[2], int32Max, n[2]) || !ParseDecimal(numbers[3], int64Max, n[3])) {
    why = "line 1 '" + Printable(lines[0]) +
          "' is not major.minor.release.build (decimal numbers up to 2147483647, the build up to 9223372036854775807)";
    return false;
  }
  v.MajorVersion = int32_t(n[0]);
  v.MinorVersion = int32_t(n[1]);
  v.Release = int32_t(n[2]);
  v.Build = int64_t(n[3]);

  const auto date = Split(lines[1], '.');
  uint64_t d[3] = {};
  // The caps of 99 only bound the parsing; IsRealDate then checks the calendar. The fields are in
  // day.month.year order.
  if (date.size() != 3 || !ParseDecimal(date[0], 99, d[0]) || !ParseDecimal(date[1], 99, d[1]) ||
      !ParseDecimal(date[2], 9999, d[2]) || !IsRealDate(d[0], d[1], d[2])) {
    why = "line 2 '" + Printable(lines[1]) + "' is no date day.month.year";
    return false;
  }
  // EncodeDateTime takes year, month, day: the reverse of the file's order.
  v.ReleaseDate = EncodeDateTime(int(d[2]), int(d[1]), int(d[0]));
  v.Platform = std::string(platform);

  // The platform is substituted before the check, so the address checked is the one stored. Only
  // this address yields the local file name.
  v.UpdateInstallerURL = ReplaceAll(std::string(lines[2]), "Flag_Platform", platform);
  if (!CheckAddress(v.UpdateInstallerURL, nullptr, why)) {
    why = "line 3: " + why;
    return false;
  }
  if (!InstallerFileName(v.UpdateInstallerURL, v.FileName, why)) {
    why = "line 3: " + why;
    return false;
  }
  uint64_t size = 0;
  if (!ParseDecimal(lines[3], int32Max, size)) {
    why = "line 4 '" + Printable(lines[3]) + "' is no size in bytes from 0 to 2147483647";
    return false;
  }
  v.Size = int32_t(size);
  v.UpdateInstallerURL2 = ReplaceAll(std::string(lines[4]), "Flag_Platform", platform);
  if (!CheckAddress(v.UpdateInstallerURL2, nullptr, why)) {
    why = "line 5: " + why;
    return false;
  }
  // An empty sixth line counts as no hash.
  if (lines.size() > 5 && !lines[5].empty()) {
    // The length is tested first; after that, a single non-hex character makes `hex` false for
    // good.
    bool hex = lines[5].size() == 64;
    for (char c : lines[5]) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (!hex) {
      why = "line 6 '" + Printable(lines[5]) + "' is no SHA-256 of 64 hexadecimal digits";
      return false;
    }
    // Lowered to match the lower-case digest that Commit compares with.
    v.Sha256 = text::AsciiLower(lines[5]);
  }
  // The size or the hash must be published, so the download has something to be checked against.
  if (v.Size == 0 && v.Sha256.empty()) {
    why = "the installer's size is not published (line 4 is 0) and line 6 gives no SHA-256 to check it by";
    return false;
  }
  out = std::move(v);
  return true;
}

}  // namespace bexo::model
