#pragma once
// What a duplicate search covers: the state of the "Options" window (folders, mask rows, size and
// date filters, attributes, depth, criteria) and the rules its "Start" button applies to turn that
// state into the walk's filter. The window binds its controls to TSearchOptions; the scan and
// `bexo-tag duplicates` take a TScanFilter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bexo::model::dups {

// A local calendar day as a running number (days since 1970-01-01); whole days compare exactly.
int64_t CivilDay(int year, int month, int day);
// The local day a time (nanoseconds since 1970 UTC) falls on.
int64_t LocalDayOf(int64_t unixNs);

// One row of the mask list: a category and its masks ("*.mp3;*.flac;").
struct TMaskRow {
  std::string category;
  std::string masks;
  bool checked = true;
};

// The rows the window starts with ("Videos", "Music"), both checked.
const std::vector<TMaskRow>& DefaultMaskRows();
// The captions of the "Add" button's drop-down, in order: "Docs *.odt;...", ..., "Everything *.*",
// "Custom".
const std::vector<std::string>& AddMenuCaptions();
// A drop-down caption taken apart: the category is the text before the first blank with "&" removed,
// the masks the text from that blank on (trimmed). "Custom" gives no masks.
TMaskRow MaskRowFromCaption(std::string_view caption);
// Appends a checked row for the caption unless a row of that category exists; true when added.
bool AddMaskCategory(std::vector<TMaskRow>& rows, std::string_view caption);

// Splits a mask text at ";" into single masks, skipping empty pieces.
std::vector<std::string> SplitMasks(std::string_view text);
// Whether a file name matches a mask ("*" any run, "?" one byte), ASCII letters compared without
// case. "*.*" matches every name, with or without a dot.
bool MatchMask(std::string_view name, std::string_view mask);
bool MatchAnyMask(std::string_view name, const std::vector<std::string>& masks);

// The folders never walked unless a search root lies inside them.
const std::vector<std::string>& DefaultExclusions();

// The filter kinds of the search: "Start" sets them anew at each step, so the last applicable step
// decides which are in force.
enum TFilterKind : unsigned {
  fkMask = 1,
  fkMinSize = 2,
  fkMaxSize = 4,
  fkChangedAfter = 8,
  fkChangedBefore = 16,
};

// What the walk lists: every regular file under the roots that passes these.
struct TScanFilter {
  unsigned kinds = fkMask;
  std::vector<std::string> masks;  // empty: every name
  int64_t minSize = 0, maxSize = 0;  // bytes, both included (when their kind is in force)
  int64_t changedAfterDay = 0, changedBeforeDay = 0;  // local days (CivilDay), both included
  bool ignoreHidden = false;    // names starting with "." (such folders are not entered)
  bool ignoreReadOnly = false;  // files whose owner may not write them
  bool recurse = true;
  int depth = 0;                // files at most this many folders below a root; 0: no limit
  std::vector<std::string> exclusions = DefaultExclusions();

  bool Passes(std::string_view name, int64_t size, int64_t unixNs) const;
};

// What makes two files of equal name and size duplicates besides.
enum class TContentKey { None, Md5, Bytes };
struct TDuplicateKeys {
  bool mtime = false;    // the same last-write time to the millisecond ("Same creation date")
  bool mtimeHi = false;  // the same upper 32 bits of the last-write time in 100 ns since 1601 ("Same modified date")
  TContentKey content = TContentKey::None;
};

// The "Options" window's state.
struct TSearchOptions {
  std::vector<std::string> pathHistory;  // cbPath: recently used folders
  std::string pathText;                  // cbPath's edit field
  std::vector<std::string> paths;        // lbPaths: folders to search
  bool includeSubfolders = true;         // cbSub
  int depth = 0;                         // jvDepth, 0-10
  std::vector<TMaskRow> maskRows = DefaultMaskRows();
  bool minSizeOn = true;                 // cbMinSz, edMin
  int64_t minSize = 1;
  bool maxSizeOn = false;                // cbMaxSz, edMax
  int64_t maxSize = 0;
  bool dateFromOn = false;               // cbDateFrom, dtPickerFrom (a local day)
  int64_t dateFrom = 0;
  bool dateToOn = false;                 // cbDateTo, dtPickerTo
  int64_t dateTo = 0;
  bool sameCreateDate = false;           // cbSameCreateDate
  bool sameModDate = false;              // cbSameModDate
  int fileContent = 1;                   // rgFileContent: 0 "Files must have same content (slower)", 1 ignore
  int compare = 0;                       // cbCompare: 0 "MD5", 1 "Byte-to-Byte"
  std::vector<std::string> exclusions = DefaultExclusions();  // ListBox1
  bool ignoreSystem = true, ignoreHidden = true, ignoreReadOnly = true;  // cbSystem, cbHidden, cbReadOnly
};

// Adds a folder to the path list and the history, each unless already there (exact comparison).
void AddSearchFolder(TSearchOptions& options, const std::string& folder);

// What "Start" hands to the scan.
struct TStartResult {
  bool ok = false;
  std::string message;             // why the window stays open
  TScanFilter filter;
  TDuplicateKeys keys;
  std::vector<std::string> roots;
  std::vector<std::string> effectiveMasks;  // shown on the "Logs" page
};
// "Start": a typed folder is taken when the list is empty, then the filters are set as the window
// does (sizes in units of 1000000 bytes when one bound is on, 1023000 when both are; the filter kinds
// of the last applicable step win). May add the typed folder to `options.paths`.
TStartResult StartSearch(TSearchOptions& options);

// The number fields: digits only, parsed as 64-bit and clamped; empty or no number gives 0.
int64_t ParseNumberField(std::string_view text);

}  // namespace bexo::model::dups
