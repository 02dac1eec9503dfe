/*
 * Turns the search-window settings into a scan request: filename masks, size and date limits,
 * folder depth, compare keys and roots. Mask rows come from fixed caption strings of the form
 * "Category masks". StartSearch builds the filter from TSearchOptions, and TScanFilter::Passes
 * then applies it to each file with the glob matcher and the local calendar day. CivilDay and
 * LocalDayOf turn nanosecond timestamps into whole local days so that date limits compare days
 * rather than instants.
 */
#include "model/duplicates/SearchOptions.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "core/Text.h"

namespace bexo::model::dups {

// Counts years from March, so any leap day falls at the end of the counted year. Trace for
// 1970-01-01: y=1969, era=4, yoe=369, mp=10, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
int64_t CivilDay(int year, int month, int day) {
  // Days from 1970-01-01 in the proleptic Gregorian calendar.
  const int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t LocalDayOf(int64_t unixNs) {
  // Integer division truncates toward zero, so negative times are stepped down one second to round
  // down. For example, -1 ns gives secs 0 with remainder -1, so secs becomes -1.
  int64_t secs = unixNs / 1000000000;
  if (unixNs % 1000000000 < 0) --secs;
  const time_t t = time_t(secs);
  struct tm tm {};
  // When localtime_r fails, this falls back to a UTC day count by truncating division.
  if (!localtime_r(&t, &tm)) return secs / 86400;
  return CivilDay(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

namespace {
const char* kVideoMasks =
    "*.3g;*.3gp;*.3gpp;*.avi;*.divx;*.dv;*.f4v;*.flv;*.m2ts;*.m4v;*.mkv;*.mod;*.mov;*.mp4;*.mpe;*.mpeg;*.mpeg4;*.mpg;"
    "*.mts;*.nsv;*.ogm;*.ogv;*.qt;*.tod;*.ts;*.vob;*.wmv;*.rm;*.rmvb;*.ifo;*.asx;*.swf;";
const char* kMusicRowMasks =
    "*.wma;*.flac;*.ram;*.m4a;*.m4b;*.m4p;*.mid;*.midi;*.mp2;*.mp3;*.mso;*.ogg;*.cda;*.all;*.amr;*.ape;*.asf;*.aif;"
    "*.aiff;*.au;*.audiocd;*.dm;*.dss;*.dvf;*.wav;*.flac;*.aac;";
}  // namespace

const std::vector<TMaskRow>& DefaultMaskRows() {
  static const std::vector<TMaskRow> rows = {{"Videos", kVideoMasks, true}, {"Music", kMusicRowMasks, true}};
  return rows;
}

const std::vector<std::string>& AddMenuCaptions() {
  static const std::vector<std::string> captions = {
      "Docs *.odt;*.ott;*.oth;*.odm;*.sxw;*.stw;*.sxg;*.doc;*.dot;*.docx;*.docm;*.dotx;*.dotm;*.wpd;*.wps;*.rtf;*.csv;"
      "*.sdw;*.sgl;*.vor;*.uot;*.uof;*.jtd;*.jtt;*.hwp;*.602;*.pdb;*.psw;*.xls;*.xlw;*.xlt;*.xlsx;*.xlsm;*.xltx;*.xltm;"
      "*.xlsb;*.wk1;*.wks;*.123;*.dif;*.sdc;*.dbf;*.slk;*.uos;*.pxl;*.wb2;*.ppt;*.pps;*.pot;*.pptx;*.pptm;*.potx;*.potm;"
      "*.sdd;*.sdp;*.uop;*.cgm;*.pdf;*.txt;*.mdb;*.accdb;",
      "Picture *.raw;*.wmp;*.tif;*.tiff;*.pict;*.cdr;*.bmp;*.gif;*.jpeg;*.jpg;*.ofx;*.pub;*.ps;*.psd;*.qxd;*.png;*.eps;"
      "*.dwg;*.dxf;*.ico;*.indd;*.iges;*.cr2;*.3ds;*.pcx;*.sgv;*.wmf;*.met;*.pgm;*.ras;*.svm;*.xbm;*.emf;*.pbm;*.plt;"
      "*.sda;*.tga;*.xpm;*.pcd;*.pct;*.ppm;*.sgf;",
      "Music *.wma;*.ses;*.ram;*.m4a;*.m4b;*.m4p;*.mid;*.midi;*.mp2;*.mp3;*.mso;*.ogg;*.cda;*.all;*.amr;*.ape;*.asf;"
      "*.aif;*.aiff;*.au;*.audiocd;*.dm;*.dss;*.dvf;*.wav;*.flac;*.aac;",
      std::string("Video ") + kVideoMasks,
      "Everything *.*",
      "Custom",
  };
  return captions;
}

// The category is the text before the first blank with every '&' removed, and the masks are the
// trimmed rest. A caption with no blank, such as "Custom", yields a row with empty masks.
TMaskRow MaskRowFromCaption(std::string_view caption) {
  TMaskRow row;
  const size_t blank = caption.find(' ');
  std::string_view name = caption.substr(0, blank);
  for (char c : name)
    if (c != '&') row.category += c;
  if (blank != std::string_view::npos) row.masks = text::Trim(caption.substr(blank));
  return row;
}

// Returns false and leaves rows unchanged when the caption has no masks or its category is already
// present.
bool AddMaskCategory(std::vector<TMaskRow>& rows, std::string_view caption) {
  TMaskRow row = MaskRowFromCaption(caption);
  if (row.masks.empty()) return false;  // "Custom" adds nothing
  for (const auto& r : rows)
    if (r.category == row.category) return false;
  rows.push_back(std::move(row));
  return true;
}

std::vector<std::string> SplitMasks(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Using <= gives one more pass for the piece after the last ';'. Blank pieces are dropped, so
  // "*.a; ;*.b;" gives {"*.a", "*.b"} and an empty text gives an empty list.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string piece = text::Trim(text.substr(start, end - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

bool MatchMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  // The common "*.ext": a suffix compared without case.
  if (mask.size() > 1 && mask[0] == '*' && mask.find_first_of("*?", 1) == std::string_view::npos) {
    const std::string_view tail = mask.substr(1);
    if (name.size() < tail.size()) return false;
    const std::string_view end = name.substr(name.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i)
      if (text::AsciiLower(end[i]) != text::AsciiLower(tail[i])) return false;
    return true;
  }
  // Iterative glob with one back-track point: linear in practice, never exponential.
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || text::AsciiLower(mask[m]) == text::AsciiLower(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool MatchAnyMask(std::string_view name, const std::vector<std::string>& masks) {
  // An empty mask list passes every name.
  if (masks.empty()) return true;
  for (const auto& m : masks)
    if (MatchMask(name, m)) return true;
  return false;
}

const std::vector<std::string>& DefaultExclusions() {
  static const std::vector<std::string> list = {"/proc", "/sys", "/dev", "/run"};
  return list;
}

bool TScanFilter::Passes(std::string_view name, int64_t size, int64_t unixNs) const {
  // Each limit is tested only when its bit is set in kinds. Size bounds are inclusive.
  if ((kinds & fkMask) && !MatchAnyMask(name, masks)) return false;
  if ((kinds & fkMinSize) && size < minSize) return false;
  if ((kinds & fkMaxSize) && size > maxSize) return false;
  // The local-time conversion runs only when a date bit is set. The day bounds are inclusive.
  if (kinds & (fkChangedAfter | fkChangedBefore)) {
    const int64_t day = LocalDayOf(unixNs);
    if ((kinds & fkChangedAfter) && day < changedAfterDay) return false;
    if ((kinds & fkChangedBefore) && day > changedBeforeDay) return false;
  }
  return true;
}

// pathHistory and paths are deduplicated separately, so a folder already in one list can still be
// added to the other. An empty folder is ignored.
void AddSearchFolder(TSearchOptions& o, const std::string& folder) {
  if (folder.empty()) return;
  if (std::find(o.pathHistory.begin(), o.pathHistory.end(), folder) == o.pathHistory.end()) o.pathHistory.push_back(folder);
  if (std::find(o.paths.begin(), o.paths.end(), folder) == o.paths.end()) o.paths.push_back(folder);
}

namespace {
// Multiplies with saturation: non-positive counts give 0, and a product that would overflow gives
// INT64_MAX. For example, 5 units of 1000000 give 5000000.
int64_t Scaled(int64_t units, int64_t unitBytes) {
  if (units <= 0) return 0;
  if (units > std::numeric_limits<int64_t>::max() / unitBytes) return std::numeric_limits<int64_t>::max();
  return units * unitBytes;
}
}  // namespace

TStartResult StartSearch(TSearchOptions& o) {
  TStartResult r;
  // The typed path is used only when no folder has been added. If it is blank too, r.ok stays
  // false and only the message is set.
  if (o.paths.empty()) {
    const std::string typed = text::Trim(o.pathText);
    if (typed.empty()) {
      r.message = "Please specify a location to continue";
      return r;
    }
    o.paths.push_back(typed);
  }
  TScanFilter& f = r.filter;
  f.ignoreHidden = o.ignoreHidden;
  f.ignoreReadOnly = o.ignoreReadOnly;
  f.recurse = o.includeSubfolders;
  // The depth is clamped to 0..10, and a search without subfolders always gets depth 0.
  f.depth = o.includeSubfolders ? std::clamp(o.depth, 0, 10) : 0;
  f.exclusions = o.exclusions;
  f.kinds = fkMask;
  if (o.minSizeOn && !o.maxSizeOn) {
    f.minSize = Scaled(o.minSize, 1000000);
    f.kinds = fkMask | fkMinSize;
  } else if (!o.minSizeOn && o.maxSizeOn) {
    f.maxSize = Scaled(o.maxSize, 1000000);
    f.kinds = fkMask | fkMaxSize;
  } else if (o.minSizeOn && o.maxSizeOn) {
    f.maxSize = Scaled(o.maxSize, 1023000);
    f.minSize = Scaled(o.minSize, 1023000);
    f.kinds = fkMask | fkMaxSize | fkMinSize;
  }
  if (o.dateFromOn) {
    f.kinds = fkMask | fkChangedAfter;
    f.changedAfterDay = o.dateFrom;
  }
  if (o.dateToOn) {
    f.kinds = fkMask | fkChangedBefore;
    f.changedBeforeDay = o.dateTo;
  }
  // Only checked rows contribute, and their masks are concatenated in row order. If no row is
  // checked, the list stays empty and every name passes.
  for (const auto& row : o.maskRows) {
    if (!row.checked) continue;
    for (auto& m : SplitMasks(row.masks)) f.masks.push_back(std::move(m));
  }
  r.effectiveMasks = f.masks;
  r.keys.mtime = o.sameCreateDate;
  r.keys.mtimeHi = o.sameModDate;
  // A content key is chosen only when fileContent is 0: compare value 1 selects Bytes, and any
  // other value selects Md5.
  if (o.fileContent == 0) r.keys.content = o.compare == 1 ? TContentKey::Bytes : TContentKey::Md5;
  r.roots = o.paths;
  r.ok = true;
  return r;
}

// Accepts only decimal digits after trimming. Signs, blanks inside the number and other characters
// give 0, and a value past INT64_MAX saturates. For example, "12" gives 12, while "-3" and "1e3"
// both give 0.
int64_t ParseNumberField(std::string_view s) {
  std::string t = text::Trim(s);
  if (t.empty()) return 0;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    const int d = c - '0';
    if (v > (std::numeric_limits<int64_t>::max() - d) / 10) return std::numeric_limits<int64_t>::max();
    v = v * 10 + d;
  }
  return v;
}

}  // namespace bexo::model::dups
