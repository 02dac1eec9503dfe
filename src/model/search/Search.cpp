/*
 * Pulls the artist, album, genre and year values out of a file's tag set, matches them against
 * search criteria, and walks root folders reading and matching every file. SearchFolders builds
 * one matcher, plus one reader per thread from the factory. It gives each file from WalkFolder
 * either straight to the single reader or to batches that ReadBatch reads in parallel, and reports
 * every result through the events in walk order. A file is skipped when its path was seen before
 * or, across roots, when an earlier root reached the same device and inode. The remaining
 * functions build the window texts, keep the ignore-case options in the INI file and flatten
 * values to one line.
 */
#include "model/search/Search.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "core/Text.h"
#include "model/main/OpenFlow.h"
#include "model/settings/IniFile.h"
#include "tags/Tags.h"

namespace bexo::model {

namespace {
// Number of files gathered before a parallel read; the walk pauses while each full batch is read
// and reported.
constexpr size_t kSearchBatch = 256;
}  // namespace

TFileValues FileValues(const TTags& tags) {
  TFileValues v;
  // Empty values and repeats are dropped, and each value keeps its first position.
  auto addOnce = [](std::vector<std::string>& list, const std::string& value) {
    if (value.empty()) return;
    for (const auto& have : list)
      if (have == value) return;
    list.push_back(value);
  };
  static const char* const kYearNames[] = {"YEAR", "RECORDINGDATE", "DATE", "RELEASEDATE"};
  // Rank of the year source found so far; 4 means none yet. Only names ranked before it are tried,
  // so an earlier name in kYearNames replaces a later one, and within a rank the first tag wins.
  // DATE "2001" followed by YEAR "1999" gives "1999", and a later DATE is ignored.
  int yearRank = 4;
  for (const auto& t : tags.Tags) {
    const std::string& n = t->Name;
    if (text::SameText(n, "ARTIST")) {
      addOnce(v.artist, t->Value);
    } else if (text::SameText(n, "ALBUM")) {
      addOnce(v.album, t->Value);
    } else if (text::SameText(n, "GENRE")) {
      addOnce(v.genre, t->Value);
    } else if (!t->Value.empty()) {
      for (int r = 0; r < yearRank; ++r) {
        if (text::SameText(n, kYearNames[r])) {
          v.year = t->Value;
          yearRank = r;
          break;
        }
      }
    }
  }
  return v;
}

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<int64_t> Digits(std::string_view s) {
  // At most 18 digits, so n * 10 plus one digit cannot overflow int64_t.
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}
}  // namespace

std::optional<int64_t> YearNumber(std::string_view text) {
  if (auto whole = Digits(text)) return whole;
  // Only the first four characters are tried, and only when a fifth character exists that is not a
  // digit. "1999-05" gives 1999; "19990" is all digits and gives 19990; "199x" gives nothing.
  if (text.size() > 4 && !IsDigit(text[4])) return Digits(text.substr(0, 4));
  return std::nullopt;
}

// At most nine characters, all digits, so "1234567890" is refused.
std::optional<int64_t> ParseYearCriterion(std::string_view text) { return text.size() <= 9 ? Digits(text) : std::nullopt; }

const char* SearchFieldName(TSearchField f) {
  switch (f) {
    case TSearchField::Artist: return "artist";
    case TSearchField::Album: return "album";
    case TSearchField::Genre: return "genre";
    // Year, and any other value, gives "year".
    default: return "year";
  }
}

bool TSearchMatcher::TText::Matches(const std::vector<std::string>& values) const {
  for (const auto& v : values)
    if (ignoreCase ? text::SimpleCaseFold(v) == wanted : v == wanted) return true;
  return false;
}

TSearchMatcher::TSearchMatcher(const TSearchCriteria& c) : year_(c.year), any_(c.Any()) {
  auto set = [](TText& t, const std::string& wanted, bool ignoreCase) {
    // An empty wanted text leaves the field unasked, and an unasked field accepts any file.
    t.asked = !wanted.empty();
    t.ignoreCase = ignoreCase;
    t.wanted = ignoreCase ? text::SimpleCaseFold(wanted) : wanted;
  };
  set(artist_, c.artist, c.ignoreCaseArtist);
  set(album_, c.album, c.ignoreCaseAlbum);
  set(genre_, c.genre, c.ignoreCaseGenre);
}

bool TSearchMatcher::Matches(const TFileValues& v) const {
  // Criteria with no field asked match nothing rather than everything.
  if (!any_) return false;
  if (artist_.asked && !artist_.Matches(v.artist)) return false;
  if (album_.asked && !album_.Matches(v.album)) return false;
  if (genre_.asked && !genre_.Matches(v.genre)) return false;
  // The two optionals are compared, so a file whose year text reads as no number never matches an
  // asked year.
  if (year_ && YearNumber(v.year) != year_) return false;
  return true;
}

// Folds the criteria again on every call; SearchFolders builds one matcher for the whole walk.
bool Matches(const TSearchCriteria& criteria, const TFileValues& values) { return TSearchMatcher(criteria).Matches(values); }

void ConfigureForSearch(TTags& tags) {
  tags.ParseCoverArts = false;
  tags.ParseAudioAttributes = false;
  tags.ParseWavPackAudioAttributes = false;
  tags.ParseMusePackAudioAttributes = false;
}

int ReadFileValues(TTags& tags, const std::string& file, TFileValues& out) {
  ConfigureForSearch(tags);
  // Cleared first, so a failed read leaves empty values.
  out = {};
  int rc;
  try {
    rc = tags.LoadFromFile(file);
  } catch (...) {
    // An exception from the tag reader counts as an unreadable file and does not end the search.
    rc = urAnyOther;
  }
  if (rc == 0) out = FileValues(tags);
  return rc;
}

TValuesReader MakeTagsReader() {
  auto tags = std::make_shared<TTags>();
  ConfigureForSearch(*tags);
  // The lambda shares ownership of its tag set, so the set lives as long as any copy of the
  // reader. Each reader has a set of its own, and the factory makes one reader per thread.
  return [tags](const std::string& file, TFileValues& out) { return ReadFileValues(*tags, file, out); };
}

namespace {

// Reads a batch of files with several readers at once; the results stay in the batch's order.
void ReadBatch(const std::vector<std::string>& files, std::vector<TValuesReader>& readers,
               std::vector<TSearchHit>& hits, std::vector<int>& results, const std::atomic<bool>& cancel) {
  hits.assign(files.size(), {});
  results.assign(files.size(), -1);  // -1: not read (cancelled)
  // Shared index counter: each thread takes the next unread slot, so every slot is written by one
  // thread only and needs no lock.
  std::atomic<size_t> next{0};
  auto work = [&](TValuesReader& reader) {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      // A thread that sees the cancel flag stops and leaves its taken slot at -1, which flush
      // reads as the cancel point.
      if (cancel.load()) return;
      hits[i].file = files[i];
      results[i] = reader(files[i], hits[i].values);
    }
  };
  std::vector<std::thread> helpers;
  // Helper threads use readers from index 1 up, and there are never more helpers than files in the
  // batch minus one. Meanwhile the calling thread reads with readers[0], then waits for every
  // helper.
  for (size_t t = 1; t < readers.size() && t < files.size(); ++t) helpers.emplace_back(work, std::ref(readers[t]));
  work(readers[0]);
  for (auto& h : helpers) h.join();
}

}  // namespace

TSearchTotals SearchFolders(const std::vector<std::string>& roots, const TSearchCriteria& criteria,
                            const TReaderFactory& makeReader, const std::atomic<bool>& cancel,
                            const TSearchEvents& events, int threads) {
  TSearchTotals totals;
  const TSearchMatcher matcher(criteria);
  std::vector<TValuesReader> readers;
  // At least one reader is made, even when threads is 0 or less.
  for (int t = 0; t < std::max(1, threads); ++t) readers.push_back(makeReader());

  // One file read: counted, matched and reported.
  auto report = [&](const TSearchHit& hit, int rc) {
    if (rc != 0) {
      ++totals.failed;
      if (events.failed) events.failed(hit.file, rc);
    } else {
      ++totals.read;
      if (matcher.Matches(hit.values)) {
        ++totals.matched;
        if (events.hit) events.hit(hit);
      }
    }
    if (events.progress) events.progress(hit.file, totals);
  };
  std::vector<std::string> batch;
  std::vector<TSearchHit> hits;
  std::vector<int> results;
  auto flush = [&] {
    if (batch.empty()) return true;
    ReadBatch(batch, readers, hits, results, cancel);
    batch.clear();
    for (size_t i = 0; i < hits.size(); ++i) {
      // Results are reported in order up to the first unread slot; files after it are neither
      // counted nor reported.
      if (results[i] < 0) return false;
      report(hits[i], results[i]);
    }
    // A cancel raised after the whole batch was read still stops the walk.
    return !cancel.load();
  };

  // seenNames skips an exact path string seen before under any root. The device/inode sets skip
  // only files an earlier root reached, so two links inside one root are both read.
  std::set<std::string> seenNames;
  std::set<std::pair<dev_t, ino_t>> earlierRoots, thisRoot;
  for (size_t r = 0; r < roots.size() && !totals.cancelled; ++r) {
    TWalkVisitor visit;
    visit.folder = [&](const std::string& folder) {
      if (cancel.load()) return false;
      if (events.folder) events.folder(folder, totals);
      return true;
    };
    visit.file = [&](const std::string& file) {
      if (cancel.load()) return false;
      if (!seenNames.insert(file).second) return true;
      // Identity is looked up only when there are several roots, and a file whose stat fails is
      // never skipped by identity.
      if (roots.size() > 1) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) {
          const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
          if (earlierRoots.count(id)) return true;
          thisRoot.insert(id);
        }
      }
      if (readers.size() > 1) {
        batch.push_back(file);
        // Returning false stops the walk when a full batch ends in a cancel.
        return batch.size() < kSearchBatch || flush();
      }
      TSearchHit hit{file, {}};
      report(hit, readers[0](file, hit.values));
      return true;
    };
    // A walk stopped early, or a final flush that ends in a cancel, marks the totals cancelled,
    // which also ends the loop over roots.
    if (!WalkFolder(roots[r], visit) || !flush()) totals.cancelled = true;
    // This root's files join the earlier set only after its walk is done, so within one root only
    // paths are compared.
    earlierRoots.insert(thisRoot.begin(), thisRoot.end());
    thisRoot.clear();
  }
  return totals;
}

std::string SearchProgressText(const std::string& folder, const TSearchTotals& s) {
  return "Searching " + text::SanitizeUtf8(folder) + "  -  " + std::to_string(s.read) + " files read, " +
         std::to_string(s.matched) + " matched";
}

std::string SearchDoneText(const TSearchTotals& s) {
  std::string t = s.cancelled ? "Search cancelled: " : "Search finished: ";
  t += std::to_string(s.read) + " files read, " + std::to_string(s.matched) + " matched";
  if (s.failed) t += ", " + std::to_string(s.failed) + " could not be read";
  return t;
}

namespace {
const char* const kSearchSection = "Search_f";
struct TCaseKey {
  const char* key;
  bool TSearchCriteria::*box;
};
// One table of keys and member pointers serves both loading and storing, so the two always use the
// same keys.
const TCaseKey kCaseKeys[] = {{"cbArtistIgnoreCase_Checked", &TSearchCriteria::ignoreCaseArtist},
                              {"cbAlbumIgnoreCase_Checked", &TSearchCriteria::ignoreCaseAlbum},
                              {"cbGenreIgnoreCase_Checked", &TSearchCriteria::ignoreCaseGenre}};
}  // namespace

void LoadSearchOptions(const TIniFile& ini, TSearchCriteria& c) {
  for (const auto& k : kCaseKeys) {
    auto v = ini.Get(kSearchSection, k.key);
    auto on = v ? ParseIniBool(*v) : std::nullopt;
    // A missing or unparsable value leaves the box ticked.
    c.*k.box = on.value_or(true);
  }
}

void StoreSearchOptions(TIniFile& ini, const TSearchCriteria& c) {
  for (const auto& k : kCaseKeys) ini.Set(kSearchSection, k.key, c.*k.box ? "TRUE" : "FALSE");
}

std::string OneLine(std::string_view value) {
  std::string s(value);
  // Each tab, carriage return and line feed becomes one blank, so the length is unchanged.
  for (char& c : s)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return s;
}

std::string JoinValues(const std::vector<std::string>& values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s += "; ";
    s += OneLine(values[i]);
  }
  return s;
}

}  // namespace bexo::model
