#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using json = nlohmann::json;
using test::RunCli;
namespace fs = std::filesystem;

json Show(const fs::path& f) {
  auto r = RunCli({"show", "--json", f.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out)[0];
}

// The unified items without GENRE, and the GENRE values.
std::pair<json, std::vector<std::string>> SplitGenre(const json& shown) {
  json rest = json::array();
  std::vector<std::string> genres;
  for (const auto& t : shown["tags"]) {
    if (t["name"] == "GENRE")
      genres.push_back(t["value"]);
    else
      rest.push_back(t);
  }
  return {rest, genres};
}

// How many bytes of `before` lie outside the longest common head and tail of the two files: a save
// that changed one tag region leaves only that region.
size_t ChangedSpan(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  return before.size() - head - tail;
}

// Copies of an ID3v2.3 and an ID3v2.4 MP3, FLAC, M4A, Ogg, WMA and WAV file with only "Genre:"
// unlocked: each differs by its genre alone, each through its own path, and outside one tag region
// every byte stays (Ogg pages may be renumbered, so there the items and stream attributes are compared).
TEST(BatchEditCli, OnlyTheUnlockedFieldChangesInEveryFormat) {
  test::TempDir dir;
  const std::vector<std::string> corpus = {
      "p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p02-mpeg1-l3-vbr-xing-id3v24.mp3", "p19-flac-16-44k-rich.flac",
      "p27-m4a-aac-moov-last.m4a", "p24-ogg-vorbis-q3-mbp.ogg", "p30-wma-wmav2-128k.wma", "p11-wav-pcm16-44k-info.wav"};
  std::vector<fs::path> files;
  std::vector<json> before;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<std::string> args = {"batch-edit", "--set", "genre=Jazz", "--json"};
  for (const auto& c : corpus) {
    files.push_back(dir.CopyFromCorpus(c));
    before.push_back(Show(files.back()));
    bytes.push_back(test::ReadFileBytes(files.back()));
    args.push_back(files.back().string());
  }
  // A dry run plans the genre and changes nothing.
  std::vector<std::string> dry = args;
  dry.insert(dry.begin() + 1, "--dry-run");
  auto r = RunCli(dry);
  ASSERT_EQ(r.status, 0) << r.err;
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(test::ReadFileBytes(files[i]), bytes[i]) << corpus[i];
  json plans = json::parse(r.out);
  ASSERT_EQ(plans.size(), files.size());
  for (const auto& p : plans) {
    EXPECT_EQ(p["saved"], false);
    ASSERT_EQ(p["writes"].size(), 1u) << p.dump();
    EXPECT_EQ(p["writes"][0]["field"], "genre");
    EXPECT_TRUE(p["skipped"].empty());
  }
  EXPECT_EQ(plans[0]["path"], "id3v2");
  EXPECT_EQ(plans[2]["path"], "flac");
  EXPECT_EQ(plans[3]["path"], "unified");

  r = RunCli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("7 of 7 saved\n"), std::string::npos) << r.err;
  for (size_t i = 0; i < files.size(); ++i) {
    const json after = Show(files[i]);
    auto [restBefore, genresBefore] = SplitGenre(before[i]);
    auto [restAfter, genresAfter] = SplitGenre(after);
    // The editor's "Genre:" is the first genre: the others stay where the format keeps them apart.
    ASSERT_FALSE(genresAfter.empty()) << corpus[i];
    EXPECT_EQ(genresAfter[0], "Jazz") << corpus[i];
    EXPECT_LE(genresAfter.size(), genresBefore.size()) << corpus[i];
    EXPECT_EQ(restAfter, restBefore) << corpus[i];
    EXPECT_EQ(after["pictures"], before[i]["pictures"]) << corpus[i];
    EXPECT_EQ(after["audio"], before[i]["audio"]) << corpus[i];
    if (corpus[i].find(".ogg") == std::string::npos)
      EXPECT_LT(ChangedSpan(bytes[i], test::ReadFileBytes(files[i])), 8192u) << corpus[i];
  }
}

// The disc and its total give one pair, TPOS "1/3" (not "1/3/3"); an ID3v2.2 tag becomes 2.3
// without asking.
TEST(BatchEditCli, DiscAndTotalWriteOnePairAndVersion22BecomesVersion23) {
  test::TempDir dir;
  auto v24 = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3");
  auto v22 = dir.CopyFromCorpus("p06-mpeg1-l3-id3v22.mp3");
  auto r = RunCli({"batch-edit", "--set", "cd=1", "--set", "total-cds=3", v24.string(), v22.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCli({"frames", "--json", v24.string(), v22.string()});
  json frames = json::parse(r.out);
  for (const auto& f : frames) {
    EXPECT_EQ(f["header"]["version"].get<std::string>().substr(0, 3), f == frames[0] ? "2.4" : "2.3");
    bool found = false;
    for (const auto& fr : f["frames"])
      if (fr["id"] == "TPOS") {
        found = true;
        EXPECT_EQ(fr["text"], "1/3");
      }
    EXPECT_TRUE(found) << f.dump();
  }
}

// A file deleted after the files were chosen: "2 of 3 saved", exit 5, the others saved.
TEST(BatchEditCli, AMissingFileFailsAloneAndUsageErrorsChangeNothing) {
  test::TempDir dir;
  auto a = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "a.flac");
  auto b = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "b.flac");
  auto c = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "c.flac");
  const auto original = test::ReadFileBytes(a);
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"batch-edit", a.string()},
           {"batch-edit", "--set", "title=x", a.string()},
           {"batch-edit", "--set", "subtitle=x", a.string()},
           {"batch-edit", "--set", "track=1", a.string()},
           {"batch-edit", "--set", "lyrics=x", a.string()},
           {"batch-edit", "--set", "no-such-field=x", a.string()},
           {"batch-edit", "--set", "rating=9", a.string()},
           {"batch-edit", "--set", "genre=x"}}) {
    EXPECT_EQ(RunCli(bad).status, cli::kExitUsage) << bad[1] << " " << (bad.size() > 2 ? bad[2] : "");
    EXPECT_EQ(test::ReadFileBytes(a), original);
  }
  fs::remove(b);
  auto r = RunCli({"batch-edit", "--set", "genre=Jazz", a.string(), b.string(), c.string()});
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("2 of 3 saved\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("unreadable\t" + b.string() + "\t5 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("saved\t" + c.string() + "\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(b));
  // Saving again changes nothing.
  r = RunCli({"batch-edit", "--set", "genre=Jazz", a.string()});
  EXPECT_EQ(r.out, "unchanged\t" + a.string() + "\n");
}

}  // namespace
}  // namespace bexo
