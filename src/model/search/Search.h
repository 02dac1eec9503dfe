#pragma once
// Finding audio files by their tag values: the criteria of the search window and `bexo-tag find`, a
// file's values from its unified tag set, the match, and the walk that reads and matches file by file.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bexo {
class TTags;
}

namespace bexo::model {

// What a file offers to a search: every ARTIST, ALBUM and GENRE value of its unified set, each once,
// in the set's order, and the text its year comes from (the first non-empty of YEAR, RECORDINGDATE,
// DATE, RELEASEDATE; empty when none).
struct TFileValues {
  std::vector<std::string> artist, album, genre;
  std::string year;
};
TFileValues FileValues(const TTags& tags);

// The year a text stands for: a whole number as it is ("1999", "0999" is 999), or a text starting
// with four digits and no fifth ("1999-05-01" is 1999); nothing for anything else ("circa 1999", "").
std::optional<int64_t> YearNumber(std::string_view text);
// A year as the user gives it: a whole number, digits only.
std::optional<int64_t> ParseYearCriterion(std::string_view text);

enum class TSearchField { Artist, Album, Genre, Year };
const char* SearchFieldName(TSearchField f);  // "artist", "album", "genre", "year"

struct TSearchCriteria {
  // Empty: not asked for.
  std::string artist, album, genre;
  std::optional<int64_t> year;
  // Case is ignored by Unicode simple case folding; accents and forms still count.
  bool ignoreCaseArtist = true, ignoreCaseAlbum = true, ignoreCaseGenre = true;
  // At least one field asked for: without any, nothing matches.
  bool Any() const { return !artist.empty() || !album.empty() || !genre.empty() || year.has_value(); }
};

// A text criterion matches when it equals any of the file's values of that name, whole; the year when
// the file's year text stands for that number. Every field asked for must match.
class TSearchMatcher {
 public:
  explicit TSearchMatcher(const TSearchCriteria& criteria);
  bool Matches(const TFileValues& values) const;

 private:
  struct TText {
    std::string wanted;  // folded when case is ignored
    bool ignoreCase = true;
    bool asked = false;
    bool Matches(const std::vector<std::string>& values) const;
  };
  TText artist_, album_, genre_;
  std::optional<int64_t> year_;
  bool any_ = false;
};
bool Matches(const TSearchCriteria& criteria, const TFileValues& values);

// Reads a file's values: the whole unified set (every tag the file carries), pictures and stream
// attributes not read. 0, or the unified code of why the file could not be read.
int ReadFileValues(TTags& tags, const std::string& file, TFileValues& out);
// Sets up a tag set for searching: no pictures, no stream attributes.
void ConfigureForSearch(TTags& tags);

// A search over folders, as the search window and `bexo-tag find` run it: each root walked as the
// list's folder walk does it (files, then sub-folders, each in byte order), every file read and
// matched in walk order. A file reached again through a later root is read once; so is one that a
// later root reaches under another name (the same device and inode).
struct TSearchHit {
  std::string file;
  TFileValues values;
};
struct TSearchTotals {
  int read = 0, matched = 0, failed = 0;
  bool cancelled = false;
};
struct TSearchEvents {
  std::function<void(const std::string& folder, const TSearchTotals& sofar)> folder;
  std::function<void(const TSearchHit& hit)> hit;
  std::function<void(const std::string& file, int result)> failed;
  // After each file.
  std::function<void(const std::string& file, const TSearchTotals& sofar)> progress;
};
using TValuesReader = std::function<int(const std::string& file, TFileValues& out)>;
// Makes a reader for one thread (each with its own tag set).
using TReaderFactory = std::function<TValuesReader()>;
TValuesReader MakeTagsReader();
// `cancel` is looked at before each file; the file being read is finished first. With more than one
// thread the files are read in batches by that many readers, and still reported in walk order; the
// events always come on the calling thread.
TSearchTotals SearchFolders(const std::vector<std::string>& roots, const TSearchCriteria& criteria,
                            const TReaderFactory& makeReader, const std::atomic<bool>& cancel,
                            const TSearchEvents& events, int threads = 1);

// The search window's progress line.
std::string SearchProgressText(const std::string& folder, const TSearchTotals& sofar);
std::string SearchDoneText(const TSearchTotals& totals);

// The search window's kept "Ignore case" boxes: section "Search_f" of "BEXO.ini", keys
// "cbArtistIgnoreCase_Checked", "cbAlbumIgnoreCase_Checked", "cbGenreIgnoreCase_Checked" ("TRUE" or
// "FALSE"; a missing or unreadable value keeps the box ticked).
class TIniFile;
void LoadSearchOptions(const TIniFile& ini, TSearchCriteria& criteria);
void StoreSearchOptions(TIniFile& ini, const TSearchCriteria& criteria);

// Values as one column or line: joined by "; ", tabs and line breaks as blanks.
std::string JoinValues(const std::vector<std::string>& values);
std::string OneLine(std::string_view value);

}  // namespace bexo::model
