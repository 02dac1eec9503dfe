/*
 * Tests the tag search: matching criteria against one file's values, reading those values from
 * every supported format, walking folders with one or more readers, and the texts and saved
 * options around a search. Matches and YearNumber are checked against tables of cases.
 * ReadFileValues and FileValues show how all the tags of a file merge into one value set.
 * SearchFolders is driven by fake readers, so walk order, duplicate roots, failures and
 * cancellation can be checked exactly without real tags.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "formats/id3v2/ID3v2Tag.h"
#include "model/search/Search.h"
#include "model/settings/IniFile.h"
#include "support/TestSupport.h"
#include "tags/Tags.h"

namespace bexo::model {
namespace {

namespace fs = std::filesystem;

// The parameters run artist, year, album, genre, while the aggregate's order is artist, album,
// genre, year, so the moves place each value in its own member.
TFileValues Values(std::vector<std::string> artist, std::string year = {}, std::vector<std::string> album = {},
                   std::vector<std::string> genre = {}) {
  return {std::move(artist), std::move(album), std::move(genre), std::move(year)};
}

TEST(SearchMatch, CriteriaAgainstValues) {
  auto year = [](int64_t y) {
    TSearchCriteria c;
    c.year = y;
    return c;
  };
  auto artist = [](std::string a, bool ignoreCase = true) {
    TSearchCriteria c;
    c.artist = std::move(a);
    c.ignoreCaseArtist = ignoreCase;
    return c;
  };
  TSearchCriteria artistAndYear = artist("abba");
  artistAndYear.year = 1999;
  TSearchCriteria albumOnly;
  albumOnly.album = "gold";
  albumOnly.ignoreCaseArtist = false;  // only the asked field's box counts
  struct Case {
    const char* what;
    TSearchCriteria criteria;
    TFileValues values;
    bool match;
  } cases[] = {
      {"year alone", year(1999), Values({}, "1999"), true},
      {"year from a date", year(1999), Values({}, "1999-05-01"), true},
      {"year in words", year(1999), Values({}, "circa 1999"), false},
      {"no year", year(1999), Values({"ABBA"}), false},
      {"five digits are another year", year(1999), Values({}, "19990"), false},
      {"a whole number with zeros", year(999), Values({}, "0999"), true},
      {"ignore case", artist("abba"), Values({"ABBA"}), true},
      {"match case", artist("abba", false), Values({"ABBA"}), false},
      {"match case, same bytes", artist("ABBA", false), Values({"ABBA"}), true},
      {"folded umlaut", artist("björk"), Values({"BJÖRK"}), true},
      {"accents count", artist("bjork"), Values({"BJÖRK"}), false},
      {"greek with final sigma", artist("αλέξης"), Values({"ΑΛΈΞΗΣ"}), true},
      {"second of two artists", artist("agnetha"), Values({"ABBA", "Agnetha"}), true},
      {"whole values only", artist("abba"), Values({"ABBA Gold"}), false},
      {"every asked field", artistAndYear, Values({"ABBA"}, "1998"), false},
      {"every asked field matches", artistAndYear, Values({"ABBA"}, "1999-01-01"), true},
      {"album ignoring case", albumOnly, Values({}, "", {"Gold"}), true},
      {"no criterion finds nothing", TSearchCriteria{}, Values({"ABBA"}, "1999"), false},
  };
  // A match needs whole values. Any one of a field's several values is enough, and every field
  // that is set must match. Criteria with nothing set match nothing. Case folding covers non-ASCII
  // letters such as Ö and the Greek final sigma, but accented and plain letters stay distinct.
  for (const auto& c : cases) EXPECT_EQ(Matches(c.criteria, c.values), c.match) << c.what;
}

TEST(SearchMatch, YearTextsAndCriteria) {
  struct Case {
    const char* text;
    std::optional<int64_t> year;
  } cases[] = {{"1999", 1999}, {"1999-05-01", 1999}, {"1999T", 1999}, {"0999", 999}, {"19990", 19990},
               {"12345-01", std::nullopt}, {"circa 1999", std::nullopt}, {"", std::nullopt},
               {"99-01", std::nullopt}, {" 1999", std::nullopt}, {"-1999", std::nullopt}};
  // A year is read from text that is all digits (19990; 0999 becomes 999) or from four leading
  // digits followed by anything. A leading space or sign, fewer than four digits before a
  // separator, or five digits before one give no year.
  for (const auto& c : cases) EXPECT_EQ(YearNumber(c.text), c.year) << c.text;
  EXPECT_EQ(ParseYearCriterion("1999"), 1999);
  // The criterion must be plain digits. Empty text, signs, exponents, trailing blanks and the
  // ten-digit 1234567890 are all rejected.
  for (const char* bad : {"", "19x9", "-5", "1e3", "1999 ", "1234567890"}) EXPECT_FALSE(ParseYearCriterion(bad)) << bad;
}

// What a search sees in real files: every tag the file carries, as the unified set merges them.
TEST(SearchValues, EveryFormatGivesItsUnifiedValues) {
  test::TempDir dir;
  // An ID3v2 tag without an artist beside an ID3v1 tag that has one.
  const auto v1AndV2 = dir.CopyFromCorpus("p10-mpeg1-l3-id3v11-only.mp3", "v1-and-v2.mp3");
  {
    TID3v2Tag tag;
    tag.AddFrame("TIT2");
    ASSERT_TRUE(tag.SetUnicodeText("TIT2", "A title"));
    // The copy now holds an ID3v2 tag with only a title next to its ID3v1 tag, so the expected
    // artist and year can only come from ID3v1.
    ASSERT_EQ(tag.SaveToFile(v1AndV2.string()), 0);
  }
  struct Case {
    std::string file;
    std::vector<std::string> artist;
    std::string year;
  } cases[] = {
      {test::CorpusFile("p10-mpeg1-l3-id3v11-only.mp3"), {"Bjork G."}, "2019"},
      {v1AndV2, {"Bjork G."}, "2019"},
      {test::CorpusFile("p02-mpeg1-l3-vbr-xing-id3v24.mp3"), {"Björk Guðmundsdóttir", "Αλέξης Κωνσταντίνου"}, "2019-05-04"},
      {test::CorpusFile("p31-wavpack-16-stereo.wv"), {"Björk Guðmundsdóttir", "Αλέξης Κωνσταντίνου"}, "2019-05-04"},  // APEv2 "Year"
      {test::CorpusFile("p19-flac-16-44k-rich.flac"), {"Björk Guðmundsdóttir", "Αλέξης Κωνσταντίνου"}, "2019-05-04"},  // DATE
      {test::CorpusFile("p27-m4a-aac-moov-last.m4a"), {"Björk Guðmundsdóttir", "Αλέξης Κωνσταντίνου"}, "2019-05-04"},  // ©day
      {test::CorpusFile("p30-wma-wmav2-128k.wma"), {"Björk Guðmundsdóttir", "Αλέξης Κωνσταντίνου"}, "2019"},
      {test::CorpusFile("p14-wav-pcm16-info-cart-id3v23.wav"), {"Björk Guðmundsdóttir & Αλέξης Κωνσταντίνου"}, "2019"},
      {test::CorpusFile("p09-mpeg1-l3-notags.mp3"), {}, ""},
  };
  TTags tags;
  for (const auto& c : cases) {
    TFileValues v;
    ASSERT_EQ(ReadFileValues(tags, c.file, v), 0) << c.file;
    EXPECT_EQ(v.artist, c.artist) << c.file;
    EXPECT_EQ(v.year, c.year) << c.file;
    TSearchCriteria byYear;
    byYear.year = 2019;
    // Every nonempty expected year starts with 2019, so a search for 2019 matches exactly the
    // files that have any year.
    EXPECT_EQ(Matches(byYear, v), !c.year.empty()) << c.file;
  }
  TFileValues v;
  // A missing file returns the cannot-open code instead of empty values.
  EXPECT_EQ(ReadFileValues(tags, (dir / "missing.mp3").string(), v), int(urCannotOpen));
}

TEST(SearchValues, EachValueOnceAndTheFirstYearNameThatHasOne) {
  TTags tags;
  for (auto [name, value] : std::vector<std::pair<const char*, const char*>>{{"DATE", "2001-02-03"},
                                                                           {"ARTIST", "A"},
                                                                           {"artist", "A"},
                                                                           {"ARTIST", ""},
                                                                           {"ARTIST", "B"},
                                                                           {"YEAR", ""},
                                                                           {"RELEASEDATE", "1990"},
                                                                           {"RECORDINGDATE", "1995"},
                                                                           {"RECORDINGDATE", "1996"}})
    tags.Add(name)->Value = value;
  // Artist values are gathered across names that differ only in case; the empty value is skipped
  // and the repeated A is kept once. The year follows a fixed order of names, not tag order:
  // RECORDINGDATE wins over the earlier DATE and RELEASEDATE, and its first value 1995 beats 1996.
  TFileValues v = FileValues(tags);
  EXPECT_EQ(v.artist, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(v.year, "1995");
}

// A tree of empty ".mp3" files: the fake reader decides what each holds.
struct Tree {
  test::TempDir dir;
  Tree() {
    // The files are created out of order, so the expected read order proves that the walk sorts by
    // name. c.txt is there to show that files other than .mp3 are not read.
    for (const char* f : {"b/2.mp3", "b/1.mp3", "a.mp3", "c.txt", "b/sub/3.mp3"}) {
      fs::create_directories((dir.path() / f).parent_path());
      test::WriteFileBytes(dir.path() / f, {});
    }
  }
  // Returns the full path of a name inside the temporary tree.
  std::string operator()(const char* name) const { return (dir.path() / name).string(); }
};

TEST(SearchFolders, WalkOrderOnceAcrossRootsAndFailuresReported) {
  Tree t;
  // The link points at b, which the first root already covers.
  fs::create_directory_symlink(t.dir.path() / "b", t.dir.path() / "link-to-b");
  TSearchCriteria c;
  c.artist = "x";
  std::vector<std::string> read, hits, failed;
  auto reader = [&](const std::string& f, TFileValues& out) {
    read.push_back(f);
    out.artist = {"X"};
    // Any path containing /2.mp3 reports 6, a nonzero result that turns the file into a failure.
    return f.find("/2.mp3") != std::string::npos ? 6 : 0;
  };
  TSearchEvents ev;
  ev.hit = [&](const TSearchHit& h) { hits.push_back(h.file); };
  ev.failed = [&](const std::string& f, int rc) { failed.push_back(f + ":" + std::to_string(rc)); };
  std::atomic<bool> cancel{false};
  // A nested root and a link to a folder already walked add nothing.
  auto totals = SearchFolders({t.dir.path().string(), t("b"), t("link-to-b")}, c, [&] { return TValuesReader(reader); },
                              cancel, ev);
  // The order is sorted, with b's own files before those in b/sub, and c.txt never reaches the
  // reader.
  EXPECT_EQ(read, (std::vector<std::string>{t("a.mp3"), t("b/1.mp3"), t("b/2.mp3"), t("b/sub/3.mp3")}));
  EXPECT_EQ(hits, (std::vector<std::string>{t("a.mp3"), t("b/1.mp3"), t("b/sub/3.mp3")}));
  EXPECT_EQ(failed, (std::vector<std::string>{t("b/2.mp3") + ":6"}));
  // read counts successful reads only: four files were read and one failed, giving 3. The failed
  // file is neither a hit nor matched, even though the reader set its artist.
  EXPECT_EQ(totals.read, 3);
  EXPECT_EQ(totals.matched, 3);
  EXPECT_EQ(totals.failed, 1);
  EXPECT_FALSE(totals.cancelled);
}

TEST(SearchFolders, SeveralReadersKeepTheWalkOrder) {
  test::TempDir dir;
  std::vector<std::string> want;
  for (int i = 0; i < 700; ++i) {
    char name[32];
    // Zero-padded names make the sorted walk order equal the numeric order, 0000 to 0699.
    std::snprintf(name, sizeof name, "%04d.mp3", i);
    test::WriteFileBytes(dir / name, {});
    // The multiples of 3 from 0 to 699 give 234 expected hits, in walk order.
    if (i % 3 == 0) want.push_back((dir / name).string());
  }
  TSearchCriteria c;
  c.year = 3;
  std::vector<std::string> hits;
  TSearchEvents ev;
  ev.hit = [&](const TSearchHit& h) { hits.push_back(h.file); };
  std::atomic<bool> cancel{false};
  auto factory = [] {
    return TValuesReader([](const std::string& f, TFileValues& out) {
      // Each file's year comes from its numeric name, so the expected matches are known without
      // any tags.
      out.year = std::stoi(fs::path(f).stem().string()) % 3 == 0 ? "3" : "4";
      return 0;
    });
  };
  // The last argument asks for three readers. Hits must still arrive in walk order, not in the
  // order the readers finish.
  auto totals = SearchFolders({dir.path().string()}, c, factory, cancel, ev, 3);
  EXPECT_EQ(hits, want);
  EXPECT_EQ(totals.read, 700);
}

// Cancel while a file is being read: that file finishes, no other is read.
TEST(SearchFolders, CancelStopsBeforeTheNextFile) {
  Tree t;
  std::mutex m;
  std::condition_variable cv;
  bool reading = false, release = false;
  std::vector<std::string> read;
  auto reader = [&](const std::string& f, TFileValues& out) {
    // The reader records the file, signals that it is reading, and then blocks until the main
    // thread releases it.
    std::unique_lock<std::mutex> lock(m);
    read.push_back(f);
    reading = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    out.artist = {"x"};
    return 0;
  };
  TSearchCriteria c;
  c.artist = "x";
  std::atomic<bool> cancel{false};
  int hits = 0;
  TSearchEvents ev;
  ev.hit = [&](const TSearchHit&) { ++hits; };
  TSearchTotals totals;
  std::thread worker([&] { totals = SearchFolders({t.dir.path().string()}, c, [&] { return TValuesReader(reader); }, cancel, ev); });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return reading; });
    // cancel and release are set while holding the mutex the reader waits on, so the reader cannot
    // resume before cancel is already true.
    cancel = true;
    release = true;
    cv.notify_all();
  }
  worker.join();
  // a.mp3 is first in walk order. Its hit still counts, and the totals report the cancel.
  EXPECT_EQ(read, (std::vector<std::string>{t("a.mp3")}));
  EXPECT_EQ(hits, 1);
  EXPECT_TRUE(totals.cancelled);
}

TEST(SearchTexts, ColumnsAndProgress) {
  // A tab becomes one space, CR and LF each become a space, and the values are joined with "; ".
  EXPECT_EQ(JoinValues({"A\tB", "C\r\nD"}), "A B; C  D");
  TSearchTotals s;
  s.read = 3;
  s.matched = 1;
  EXPECT_EQ(SearchProgressText("/music/Rock", s), "Searching /music/Rock  -  3 files read, 1 matched");
}

}  // namespace
}  // namespace bexo::model

namespace bexo::model {
namespace {

TEST(SearchOptions, IgnoreCaseBoxesAreKeptInTheirSection) {
  TIniFile ini;
  // Only the album and genre boxes are stored. Artist has no key and keeps its default.
  ini.LoadFromText("[Search_f]\ncbAlbumIgnoreCase_Checked=FALSE\ncbGenreIgnoreCase_Checked=maybe\n[Other]\nk=v\n");
  TSearchCriteria c;
  LoadSearchOptions(ini, c);
  EXPECT_TRUE(c.ignoreCaseArtist);
  EXPECT_FALSE(c.ignoreCaseAlbum);
  EXPECT_TRUE(c.ignoreCaseGenre);  // unreadable: ticked
  c.ignoreCaseArtist = false;
  // Storing rewrites genre as TRUE, appends the artist key at the end of Search_f, and leaves the
  // Other section unchanged.
  StoreSearchOptions(ini, c);
  EXPECT_EQ(ini.ToText(),
            "[Search_f]\ncbAlbumIgnoreCase_Checked=FALSE\ncbGenreIgnoreCase_Checked=TRUE\ncbArtistIgnoreCase_Checked=FALSE\n"
            "\n[Other]\nk=v\n");
}

}  // namespace
}  // namespace bexo::model
