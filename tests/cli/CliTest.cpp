/*
 * Runs the bexo-tag command line through RunCli and checks its exit statuses, stderr lines and
 * JSON output for usage errors, help, missing and special paths, paths that are not UTF-8, several
 * files at once, dry runs and files of unknown kind. Every edit goes to a copy in a TempDir, and
 * the bytes read before the command are compared with those read after, so a rejected or dry-run
 * command that touched the file fails the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using test::RunCli;

TEST(Cli, UsageErrorsExit64AndChangeNothing) {
  test::TempDir dir;
  auto f = dir.CopyFromCorpus("p10-mpeg1-l3-id3v11-only.mp3");
  auto before = test::ReadFileBytes(f);
  // Each case is only an argument vector; the empty one checks a run with no arguments at all.
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{}},
      {{"frobnicate"}},
      {{"show"}},
      {{"show", "--bogus", f.string()}},
      {{"edit", "--set", "TITLE", f.string()}},              // no '='
      {{"edit", "--set", "=x", f.string()}},                 // empty name
      {{"edit", "--set", "TITLE=\xFF", f.string()}},         // value not UTF-8
      {{"edit", "--set", "\xC3(=x", f.string()}},            // name not UTF-8
      {{"edit", "--tag", "id4", "--set", "TITLE=x", f.string()}},
      {{"edit", "--remove"}},
      {{"edit", "--set", "TITLE=x"}},                        // no file
      {{"picture", "add", f.string(), "--type", "x", f.string()}},
      {{"picture", "export", "0", "out.jpg", f.string()}},
      {{"picture", "remove", "one", f.string()}},
      {{"picture", "crop", f.string()}},
  };
  // Every case must give the usage status; the message names the subcommand, or nothing for the
  // empty case, and adds stderr to show which one slipped through.
  for (const auto& c : cases) {
    auto r = RunCli(c.args);
    EXPECT_EQ(r.status, cli::kExitUsage) << (c.args.empty() ? "" : c.args[0]) << " " << r.err;
  }
  // Checked once after all cases: the same file is named in each, so one byte comparison covers
  // every rejected command.
  EXPECT_EQ(test::ReadFileBytes(f), before);
}

TEST(Cli, HelpOnEverySubCommand) {
  // Walks the registered command table, so a new subcommand is held to printing usage without a
  // change here.
  for (const auto& c : cli::Commands()) {
    auto r = RunCli({c.name, "--help"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_NE(r.out.find("Usage: bexo-tag"), std::string::npos) << c.name;
  }
  EXPECT_EQ(RunCli({"--help"}).status, 0);
}

TEST(Cli, MissingAndSpecialFilesAreReportedAndNeverCreated) {
  test::TempDir dir;
  auto missing = (dir / "missing.mp3").string();
  // Two failures in one run, a path that does not exist and the TempDir directory itself: status 5
  // and exactly two stderr lines, one for each.
  auto r = RunCli({"edit", "--set", "TITLE=x", missing, dir.path().string()});
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("missing.mp3: file does not exist or cannot be opened"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);  // one line per failure
  EXPECT_FALSE(std::filesystem::exists(missing));

  // With --json the failure becomes an array element carrying result and error, and the status is
  // still 5.
  auto s = RunCli({"show", "--json", missing});
  EXPECT_EQ(s.status, 5);
  auto j = nlohmann::json::parse(s.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["result"], 5);
  EXPECT_EQ(j[0]["error"], "file does not exist or cannot be opened");
}

TEST(Cli, NonUtf8PathsGetTheirBytesInHex) {
  test::TempDir dir;
  // The byte \xE9 standing alone is not valid UTF-8, so the name cannot be put into JSON as it is.
  std::string name = (dir / "caf\xE9.mp3").string();
  std::filesystem::copy_file(test::CorpusFile("p09-mpeg1-l3-notags.mp3"), name);
  auto r = RunCli({"show", "--json", name});
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  // "file" carries the replacement character where the bad byte was, while path_hex keeps the raw
  // bytes; its last 16 hex digits are the 8 bytes of the file name.
  EXPECT_EQ(j[0]["file"].get<std::string>().find("caf\xEF\xBF\xBD.mp3") != std::string::npos, true);
  EXPECT_EQ(j[0]["path_hex"].get<std::string>().substr(j[0]["path_hex"].get<std::string>().size() - 16),
            "636166e92e6d7033");  // "caf\xE9.mp3"
  EXPECT_EQ(j[0]["kind"], "fkMPEG");
}

TEST(Cli, ShowOfSeveralFilesEqualsEachAlone) {
  auto a = test::CorpusFile("p09-mpeg1-l3-notags.mp3").string();
  auto b = test::CorpusFile("p19-flac-16-44k-rich.flac").string();
  // One run over both files against one run for each shows a file's entry does not depend on the
  // other files in the run.
  auto both = nlohmann::json::parse(RunCli({"show", "--json", a, b}).out);
  auto ja = nlohmann::json::parse(RunCli({"show", "--json", a}).out);
  auto jb = nlohmann::json::parse(RunCli({"show", "--json", b}).out);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], ja[0]);
  EXPECT_EQ(both[1], jb[0]);
}

TEST(Cli, DryRunChangesNoByte) {
  test::TempDir dir;
  auto f = dir.CopyFromCorpus("p10-mpeg1-l3-id3v11-only.mp3");
  auto before = test::ReadFileBytes(f);
  auto r = RunCli({"edit", "--dry-run", "--set", "TITLE=New", f.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("would write"), std::string::npos);
  EXPECT_EQ(test::ReadFileBytes(f), before);
}

// A file of no kind the library knows gets no tag: exit 10, one line naming it, not a byte changed;
// a ".tak" file (whose format carries APEv2 tags) still gets one.
TEST(Cli, EditLeavesFilesOfUnknownKindAlone) {
  test::TempDir dir;
  std::vector<std::string> files;
  auto make = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    files.push_back((dir / name).string());
    test::WriteFileBytes(files.back(), bytes);
  };
  make("cover.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9});
  make("notes.txt", {'a', ' ', 'n', 'o', 't', 'e', '\n'});
  bool ffmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  for (const char* name : {"clip.mkv", "stream.ac3"}) {
    if (!ffmpeg) break;
    std::string codec = std::string(name).ends_with(".ac3") ? "ac3" : "flac";
    std::string out = (dir / name).string();
    // The output path is single-quoted for the shell; without ffmpeg the loop breaks at once and
    // only the two hand-made files are tested.
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=duration=0.3 -c:a " + codec + " '" + out + "'").c_str()), 0);
    files.push_back(out);
  }
  std::vector<std::vector<uint8_t>> before;
  for (const auto& f : files) before.push_back(test::ReadFileBytes(f));
  std::vector<std::string> args{"edit", "--set", "TITLE=x"};
  args.insert(args.end(), files.begin(), files.end());
  auto r = RunCli(args);
  EXPECT_EQ(r.status, 10);
  // One stderr line per file and a single status 10 for the whole run.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), long(files.size())) << r.err;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_NE(r.err.find(std::filesystem::path(files[i]).filename().string() + ": format not supported"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(files[i]), before[i]) << files[i];
  }
  auto tak = (dir / "a.tak").string();
  // a.tak gets the same text bytes as notes.txt, so the extension, not the content, decides that
  // this file takes an APEv2 tag.
  test::WriteFileBytes(tak, before[1]);
  EXPECT_EQ(RunCli({"edit", "--set", "TITLE=x", tak}).status, 0);
  auto j = nlohmann::json::parse(RunCli({"show", "--json", tak}).out);
  EXPECT_EQ(j[0]["native"][0]["type"], "APEv2");
  // The skip comes last so that every check above still runs; it only marks the run when the
  // Matroska and AC3 samples are missing.
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed: the Matroska and AC3 files were not made";
}

}  // namespace
}  // namespace bexo
