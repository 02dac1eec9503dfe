/*
 * Tests the `find` command. Bad calls must exit with status 64 and explain themselves only on the
 * error stream. Real queries run over corpus copies spread across four folders, and their `--json`
 * output is compared with what `show --json` prints for the same files after `Expected` reduces it
 * to the find fields. A last case covers a name that is not UTF-8, and a folder that is reached
 * through two arguments.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Text.h"
#include "support/TestSupport.h"

namespace bexo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST(CliFind, UsageErrorsPrintNothing) {
  TempDir dir;
  const std::string root = dir.path().string();
  WriteFileBytes(dir / "file.mp3", {});
  // Among these are a field given twice, an unknown field name, malformed years, a value that is
  // not valid UTF-8, and `--match-case` with a field it refuses or with no field at all.
  const std::vector<std::vector<std::string>> bad = {
      {"find", root},                                                   // nothing asked
      {"find", "--where", "artist=", "--where", "year=", root},         // only empty values
      {"find", "--where", "artist=a"},                                  // no folder
      {"find", "--where", "artist=a", (dir / "file.mp3").string()},     // a file is no folder
      {"find", "--where", "artist=a", (dir / "missing").string()},
      {"find", "--where", "artist", root},
      {"find", "--where", "title=a", root},
      {"find", "--where", "artist=a", "--where", "artist=b", root},
      {"find", "--where", "artist=", "--where", "artist=b", root},
      {"find", "--where", "year=19x9", root},
      {"find", "--where", "year=-1999", root},
      {"find", "--where", "artist=\xFF", root},
      {"find", "--where", "artist=a", "--match-case", "year", root},
      {"find", "--where", "artist=a", "--match-case", "title", root},
      {"find", "--where", "artist=a", "--match-case"},
      {"find", "--where", "artist=a", "--bogus", root},
      {"find", "--where"},
  };
  for (const auto& args : bad) {
    auto r = RunCli(args);
    // The last argument is streamed so that a failure shows which case broke.
    EXPECT_EQ(r.status, 64) << args[args.size() - 1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  auto help = RunCli({"find", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--match-case"), std::string::npos);
}

// The values `show --json` prints for a file, by the find rules: every item of the name, each once.
json Expected(const json& shown) {
  // The artist, album and genre lists keep their values in the order the tags give them, while
  // year holds one string.
  json o = {{"artist", json::array()}, {"album", json::array()}, {"genre", json::array()}, {"year", ""}};
  // 99 is above every index of yearNames, so the first year tag seen always takes the slot. After
  // that, only a lower index replaces it. With DATE=2019-05 and then YEAR=2019, DATE sets rank 2,
  // then YEAR sets rank 0 and the year becomes "2019", whatever order the tags come in.
  int yearRank = 99;
  const std::vector<std::string> yearNames = {"YEAR", "RECORDINGDATE", "DATE", "RELEASEDATE"};
  for (const auto& t : shown["tags"]) {
    // Names are upper-cased in ASCII, so "Artist" and "ARTIST" count alike.
    const std::string name = text::AsciiUpper(t["name"].get<std::string>());
    const std::string value = t["value"];
    // Empty values are dropped, so an empty YEAR cannot hide a DATE.
    if (value.empty()) continue;
    for (const char* field : {"artist", "album", "genre"}) {
      json& list = o[field];
      // Duplicates are found by exact comparison, so "Bjork G." and "bjork g." would both be kept.
      if (name == text::AsciiUpper(field) && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
    }
    for (int r = 0; r < int(yearNames.size()); ++r)
      if (name == yearNames[size_t(r)] && r < yearRank) {
        yearRank = r;
        o["year"] = value;
      }
  }
  return o;
}

TEST(CliFind, MatchesWhatShowPrints) {
  TempDir dir;
  std::vector<std::string> copies;
  for (const auto& e : fs::directory_iterator(CorpusDir())) {
    const std::string name = e.path().filename().string();
    if (name[0] != 'p') continue;
    // The two-character prefix sorts the copies into folders p0 to p3, so find has to walk
    // subfolders.
    fs::create_directories(dir / (name.substr(0, 2)));  // p0, p1, p2, p3: four folders
    copies.push_back(dir.CopyFromCorpus(name, name.substr(0, 2) + "/" + name).string());
  }
  // `want` follows the order of `shown`, which is this sorted order, so find must report files in
  // sorted path order.
  std::sort(copies.begin(), copies.end());
  std::vector<std::string> show = {"show", "--json"};
  show.insert(show.end(), copies.begin(), copies.end());
  auto shown = json::parse(RunCli(show).out);
  ASSERT_EQ(shown.size(), 32u);

  struct Query {
    std::vector<std::string> args;
    std::function<bool(const json&)> wanted;
  } queries[] = {
      {{"--where", "artist=αλέξης κωνσταντίνου"},
       [](const json& v) { return std::find(v["artist"].begin(), v["artist"].end(), "Αλέξης Κωνσταντίνου") != v["artist"].end(); }},
      {{"--where", "artist=bjork g.", "--where", "year=2019"},
       [](const json& v) { return v["artist"].size() == 1 && v["artist"][0] == "Bjork G."; }},
      {{"--where", "artist=bjork g.", "--match-case", "artist"}, [](const json&) { return false; }},
      {{"--where", "genre=Trip-Hop", "--match-case", "genre", "--where", "album="},
       [](const json& v) { return std::find(v["genre"].begin(), v["genre"].end(), "Trip-Hop") != v["genre"].end(); }},
      {{"--where", "year=2019"},
       [](const json& v) {
         // This accepts "2019" and "2019-" followed by more, but rejects "20190".
         const std::string y = v["year"];
         return y.substr(0, 4) == "2019" && (y.size() == 4 || y[4] == '-');
       }},
  };
  for (const auto& q : queries) {
    std::vector<std::string> args = {"find", "--json"};
    args.insert(args.end(), q.args.begin(), q.args.end());
    args.push_back(dir.path().string());
    auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto found = json::parse(r.out);
    json want = json::array();
    for (const auto& s : shown) {
      json v = Expected(s);
      if (q.wanted(v)) {
        v["file"] = s["file"];
        // nlohmann::json keeps object keys sorted, so this comparison does not depend on the order
        // in which find writes its keys.
        want.push_back({{"file", s["file"]}, {"artist", v["artist"]}, {"album", v["album"]}, {"genre", v["genre"]}, {"year", v["year"]}});
      }
    }
    // args[1] is the first --where value, which names the query.
    EXPECT_EQ(found, want) << q.args[1];
    // Only the third query ends in "artist". A lower-case value compared case-sensitively against
    // "Bjork G." finds nothing.
    EXPECT_EQ(found.empty(), q.args.back() == "artist") << q.args[1];  // only the case-matched query finds none
  }
  // The year query finds all but the untagged file and the WAV with a bext chunk alone.
  auto years = RunCli({"find", "--where", "year=2019", dir.path().string()});
  // Without --json, find prints one line per matching file.
  EXPECT_EQ(std::count(years.out.begin(), years.out.end(), '\n'), 30);
}

// The sub folder is reached both through dir and directly, yet its file must be printed once.
TEST(CliFind, TextLinesNamesThatAreNotUtf8AndFilesReachedTwice) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  const auto odd = dir.CopyFromCorpus("p10-mpeg1-l3-id3v11-only.mp3", "sub/caf\xE9.mp3");
  dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3", "sub/none.mp3");
  // The upper-case value still matches the stored "Bjork G." because the match ignores case.
  auto r = RunCli({"find", "--where", "artist=BJORK G.", dir.path().string(), (dir / "sub").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The byte that is not UTF-8 is replaced by U+FFFD in the text line. The other fields are
  // separated by tabs, and none.mp3 has no tags, so it does not match.
  EXPECT_EQ(r.out, (dir / "sub").string() + "/caf\xEF\xBF\xBD.mp3\tBjork G.\tUnicode Album Vol. 2\tElectronic\t2019\n");
  auto j = RunCli({"find", "--json", "--where", "genre=electronic", (dir / "sub").string()});
  auto found = json::parse(j.out);
  ASSERT_EQ(found.size(), 1u);
  // Only the last 16 hex digits are checked: eight bytes, the name within sub. The raw bytes
  // survive in path_hex.
  EXPECT_EQ(found[0]["path_hex"].get<std::string>().substr(found[0]["path_hex"].get<std::string>().size() - 16), "636166e92e6d7033");
  // A query with no matches still exits with 0 and prints an empty array.
  auto none = RunCli({"find", "--json", "--where", "genre=jazz", (dir / "sub").string()});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(json::parse(none.out), json::array());
}

}  // namespace
}  // namespace bexo::test
