/*
 * Tests the `rename` command. `Tagged` gives corpus copies a known artist, title and track through
 * `edit`, and `Snapshot` records every entry's bytes so that a run can be shown to change nothing.
 * One batch covers each status a file can get: rename, refused, unchanged, unreadable, and the
 * name clash settled with "(1)". The dry run's JSON must match the real run's moves. Further
 * checks cover skip on a taken name, padding, descriptions, a typed name, and usage errors.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using json = nlohmann::json;
using test::RunCli;
namespace fs = std::filesystem;

// Corpus copies with the artist, title and track number a test wants.
fs::path Tagged(const test::TempDir& dir, const std::string& corpus, const std::string& as, const std::string& artist,
                const std::string& title, const std::string& track = "7") {
  auto f = dir.CopyFromCorpus(corpus, as);
  // ARTIST is removed before it is set, so the copy ends with this one artist whatever the corpus
  // file held.
  auto r = RunCli({"edit", "--remove", "ARTIST", "--set", "ARTIST=" + artist, "--set", "TITLE=" + title, "--set", "TRACKNUMBER=" + track,
                   f.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return f;
}

// Comparing two snapshots catches a rename, a new or missing file and any change of content.
std::map<std::string, std::vector<uint8_t>> Snapshot(const test::TempDir& dir) {
  std::map<std::string, std::vector<uint8_t>> m;
  for (const auto& e : dir.Entries()) m[e] = test::ReadFileBytes(dir / e);
  return m;
}

TEST(RenameCli, DryRunThenRenameWithEveryStatus) {
  test::TempDir dir;
  auto flac = Tagged(dir, "p19-flac-16-44k-rich.flac", "x.flac", "Abba", "SOS");
  auto mp3 = Tagged(dir, "p02-mpeg1-l3-vbr-xing-id3v24.mp3", "y.mp3", "Abba", "SOS");
  auto same = Tagged(dir, "p02-mpeg1-l3-vbr-xing-id3v24.mp3", "z.mp3", "Abba", "SOS");  // wants y's new name
  // The slash in the artist would put "/" into the new name, so this file is refused.
  auto slash = Tagged(dir, "p24-ogg-vorbis-q3-mbp.ogg", "w.ogg", "AC/DC", "TNT");
  // This copy already carries its preset-2 name, so it stays "unchanged".
  auto done = Tagged(dir, "p27-m4a-aac-moov-last.m4a", "07-Abba-Fernando.m4a", "Abba", "Fernando");
  const std::string missing = (dir / "gone.mp3").string();
  const std::vector<std::string> files = {flac.string(), mp3.string(), same.string(), slash.string(), done.string(), missing};
  const auto before = Snapshot(dir);

  std::vector<std::string> args = {"rename", "--preset", "2", "--json", "--dry-run"};
  args.insert(args.end(), files.begin(), files.end());
  auto r = RunCli(args);
  // The unreadable file's 5 comes later and does not replace the 255.
  EXPECT_EQ(r.status, 255) << r.err;  // the refused name comes first
  EXPECT_EQ(Snapshot(dir), before);   // a dry run changes nothing
  // The dry run prints the same summary, counting the renames it would make.
  EXPECT_NE(r.err.find("3 of 6 renamed\n"), std::string::npos) << r.err;
  json dry = json::parse(r.out);
  ASSERT_EQ(dry.size(), 6u);
  const std::string d = dir.path().string() + "/";
  const struct {
    const char* status;
    json newPath;
    int result;
  } want[] = {{"rename", d + "07-Abba-SOS.flac", 0},
              {"rename", d + "07-Abba-SOS.mp3", 0},
              {"rename", d + "07-Abba-SOS(1).mp3", 0},
              {"refused", nullptr, 255},
              {"unchanged", d + "07-Abba-Fernando.m4a", 0},
              {"unreadable", nullptr, 5}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(dry[i]["file"], files[i]);
    EXPECT_EQ(dry[i]["status"], want[i].status) << i;
    EXPECT_EQ(dry[i]["new"], want[i].newPath) << i;
    EXPECT_EQ(dry[i]["result"], want[i].result) << i;
    EXPECT_EQ(dry[i]["error"].is_null(), want[i].result == 0) << i;
    // Each record has exactly five keys: file, status, new, result and error. "new" is null where
    // no name was chosen, and "error" is null when the result is 0.
    EXPECT_EQ(dry[i].size(), 5u);
  }

  // The same without --dry-run, as text: the moves the dry run announced.
  args = {"rename", "--preset", "2"};
  args.insert(args.end(), files.begin(), files.end());
  r = RunCli(args);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("3 of 6 renamed\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("renamed\t" + flac.string() + "\t" + d + "07-Abba-SOS.flac\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("refused\t" + slash.string() + "\t-\t255 the new name holds \"/\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unreadable\t" + missing + "\t-\t5 "), std::string::npos) << r.out;
  // w.ogg keeps its name and gone.mp3 is never created. The list is compared in sorted order.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"07-Abba-Fernando.m4a", "07-Abba-SOS(1).mp3", "07-Abba-SOS.flac",
                                                     "07-Abba-SOS.mp3", "w.ogg"}));
  // Renaming moves the file without touching its bytes.
  EXPECT_EQ(test::ReadFileBytes(dir / "07-Abba-SOS.flac"), before.at("x.flac"));
  EXPECT_EQ(test::ReadFileBytes(dir / "07-Abba-SOS(1).mp3"), before.at("z.mp3"));

  // Again: the numbered file is at its name now, not "(2)". With "skip" its wanted name is taken,
  // and a taken name leaves the file alone.
  r = RunCli({"rename", "--preset", "2", "--json", (dir / "07-Abba-SOS(1).mp3").string()});
  // The file already carries the name its preset gives, so nothing moves and the exit status is 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(json::parse(r.out)[0]["status"], "unchanged");
  // The unnumbered name wanted here belongs to another file, so with skip nothing is numbered or
  // moved.
  r = RunCli({"rename", "--preset", "2", "--if-exists", "skip", "--json", (dir / "07-Abba-SOS(1).mp3").string()});
  EXPECT_EQ(json::parse(r.out)[0]["status"], "skipped");
  // A name typed with --name that is already taken is also skipped. The existing file keeps its
  // bytes, and "new" is null.
  r = RunCli({"rename", "--name", "07-Abba-SOS.flac", "--if-exists", "skip", "--json", (dir / "07-Abba-SOS(1).mp3").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(json::parse(r.out)[0]["status"], "skipped");
  EXPECT_TRUE(json::parse(r.out)[0]["new"].is_null());
  EXPECT_EQ(test::ReadFileBytes(dir / "07-Abba-SOS.flac"), before.at("x.flac"));
}

TEST(RenameCli, OptionsPaddingAndUsageErrors) {
  test::TempDir dir;
  auto f = Tagged(dir, "p19-flac-16-44k-rich.flac", "x.flac", "Abba", "SOS");
  auto g = Tagged(dir, "p19-flac-16-44k-rich.flac", "y.flac", "Abba", "SOS", "123");
  const auto before = Snapshot(dir);
  // The first case must succeed. Every other case must end with the usage status and leave the
  // folder byte-for-byte as it was.
  for (const std::vector<std::string>& c : std::vector<std::vector<std::string>>{
           {"rename", f.string()},  // the default preset 0
           {"rename", "--preset", "6", f.string()},
           {"rename", "--preset", "1", "--name", "a.flac", f.string()},
           {"rename", "--name", "a.flac", f.string(), g.string()},
           {"rename", "--pad", "4", f.string()},
           {"rename", "--if-exists", "replace", f.string()},
           {"rename", "--bogus", f.string()},
           {"rename", "--preset", "1"}}) {
    auto r = RunCli(c);
    // Only the first case has two arguments. Its rename is undone so the later cases still match
    // `before`.
    if (c.size() == 2) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"Abba-SOS.flac", "y.flac"}));
      fs::rename(dir / "Abba-SOS.flac", f);
      continue;
    }
    EXPECT_EQ(r.status, cli::kExitUsage) << c[1];
    EXPECT_EQ(Snapshot(dir), before);
  }
  // With --pad 3, track 7 becomes 007, while 123 already has three digits and is kept as it is.
  auto r = RunCli({"rename", "--preset", "2", "--pad", "3", "--dry-run", "--json", f.string(), g.string()});
  json j = json::parse(r.out);
  EXPECT_EQ(j[0]["new"], (dir / "007-Abba-SOS.flac").string());
  EXPECT_EQ(j[1]["new"], (dir / "123-Abba-SOS.flac").string());
  r = RunCli({"rename", "--preset", "0", "--descriptions", "--dry-run", "--json", f.string()});
  EXPECT_EQ(json::parse(r.out)[0]["new"], (dir / "Artist- Abba, Title- SOS.flac").string());
  // A typed name is taken as it is, a bare FILE keeps its bare form.
  const fs::path cwd = fs::current_path();
  // The working directory changes so that the bare "x.flac" resolves. It is restored straight
  // after the run, before anything is checked.
  fs::current_path(dir.path());
  r = RunCli({"rename", "--name", "My song.flac", "--json", "x.flac"});
  fs::current_path(cwd);
  // The new name is reported relative, just as the file was given.
  EXPECT_EQ(json::parse(r.out)[0]["new"], "My song.flac");
  EXPECT_TRUE(fs::exists(dir / "My song.flac"));
}

}  // namespace
}  // namespace bexo
