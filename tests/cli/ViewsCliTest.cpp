/*
 * Runs the command-line tool through RunCli and checks its frames, info and playlist commands
 * against three references: the expected JSON kept beside the corpus, the library's own ID3v2
 * reader, and, where ffmpeg is on the path, an MD5 of the decoded audio. Each test works on corpus
 * files or on copies in a TempDir and reads the results back. These include listed frame IDs and
 * dumps, the frames that survive deletions, the modification time under --preserve-date, exit
 * statuses for refusals, per-file info JSON and the lines of a written playlist. The refusal test
 * changes the working directory and sets it back to BEXO_SOURCE_DIR before it ends.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "formats/id3v2/FrameDump.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using json = nlohmann::json;
using test::RunCli;
namespace fs = std::filesystem;

// Loads name + ".json" from the corpus's expected folder; a missing or malformed file makes
// json::parse throw, which fails the calling test.
json Expected(const std::string& name) {
  std::ifstream in(test::CorpusDir() / "expected" / (name + ".json"));
  return json::parse(in);
}

// Splits at each '\n' without keeping it; a final '\n' ends the last line rather than adding an
// empty one, while a blank line in the middle stays as "".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The decoded audio's MD5 as ffmpeg gives it; empty without ffmpeg.
std::string AudioMd5(const std::string& file) {
  // The path goes inside single quotes; ffmpeg hashes only the decoded audio stream, so tag edits
  // leave the result unchanged, and stderr is discarded. fgets keeps the first line, newline
  // included, or gives "" when nothing is read.
  FILE* p = ::popen(("ffmpeg -v error -i '" + file + "' -map 0:a -f md5 - 2>/dev/null").c_str(), "r");
  if (!p) return {};
  char buf[128] = {};
  std::string out = std::fgets(buf, sizeof buf, p) ? buf : "";
  ::pclose(p);
  return out;
}

// Nanoseconds since the epoch, so a whole-second time t compares as t * 1000000000.
int64_t MTime(const std::string& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Corpus files whose expected JSON lists their ID3v2 frames in order under layout.id3v2.frames.
const char* kTagged[] = {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p02-mpeg1-l3-vbr-xing-id3v24.mp3",
                         "p06-mpeg1-l3-id3v22.mp3", "p07-mpeg1-l3-id3v24-unsync-footer.mp3",
                         "p14-wav-pcm16-info-cart-id3v23.wav", "p15-aiff-pcm16-text-id3v24.aiff",
                         "p17-dsf-dsd64-stereo-id3v23.dsf", "p18-dff-dsd64-stereo-diin-comt-id3v24.dff"};

// The CLI numbers frames from 1, hence i + 1 for dump. Each dump must equal FrameDumpLines of the
// same frame's Data as TID3v2Tag loads it, so the CLI and the library agree byte for byte.
TEST(FramesCli, ListsAndDumpsEveryFrameOfTheExpectedFiles) {
  for (const char* name : kTagged) {
    const std::string file = test::CorpusFile(name).string();
    auto listed = RunCli({"frames", "--json", file});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The JSON output is an array with one object per file argument, so [0] is the only file.
    const auto frames = json::parse(listed.out)[0]["frames"];
    const auto want = Expected(name)["layout"]["id3v2"]["frames"];
    ASSERT_EQ(frames.size(), want.size()) << name;
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(file), 0);
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i]["id"], want[i]) << name << " " << i;
      auto dump = RunCli({"frames", "dump", std::to_string(i + 1), file});
      ASSERT_EQ(dump.status, 0) << dump.err;
      EXPECT_EQ(Lines(dump.out), FrameDumpLines(tag.Frames[i]->Data)) << name << " " << i;
    }
  }
}

TEST(FramesCli, DeletesAMiddleAndTheLastFrameKeepingEverythingElse) {
  // The ffmpeg audio checks run only where this probe exits with 0.
  const bool ffmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  for (const char* name : {"p02-mpeg1-l3-vbr-xing-id3v24.mp3", "p06-mpeg1-l3-id3v22.mp3",
                           "p14-wav-pcm16-info-cart-id3v23.wav", "p18-dff-dsd64-stereo-diin-comt-id3v24.dff"}) {
    test::TempDir dir;
    const std::string file = dir.CopyFromCorpus(name).string();
    TID3v2Tag before;
    ASSERT_EQ(before.LoadFromFile(file), 0);
    const int count = before.FrameCount();
    // With count 7, middle is index 3, which the CLI calls frame 4.
    const int middle = count / 2;
    const std::string md5 = ffmpeg ? AudioMd5(file) : "";
    const std::string middleId = before.Frames[size_t(middle)]->ID;  // a 2.2 frame by its 2.3 ID

    // --id makes the delete conditional on the frame carrying that ID; the ID is taken from the
    // library's own Frames list.
    auto r = RunCli({"frames", "delete", std::to_string(middle + 1), "--id", middleId, file});
    ASSERT_EQ(r.status, 0) << name << r.err;
    ::timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), old, 0);
    // With the middle frame gone, count - 1 frames remain, and number count - 1 names the original
    // last frame (count 7: frame 6). Before this, the mtime was set to 1000000000 s with the
    // access time left alone, and --preserve-date must keep it exactly.
    r = RunCli({"frames", "delete", std::to_string(count - 1), "--preserve-date", file});
    ASSERT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(MTime(file), 1000000000LL * 1000000000LL) << name;

    TID3v2Tag after;
    ASSERT_EQ(after.LoadFromFile(file), 0);
    ASSERT_EQ(after.FrameCount(), count - 2) << name;
    // i walks the original frames except the deleted last one and skips middle; j walks the new
    // tag. With count 7 and middle 3, i = 0,1,2,4,5 pairs with j = 0..4.
    for (int i = 0, j = 0; i < count - 1; ++i) {
      if (i == middle) continue;
      const auto& a = *before.Frames[size_t(i)];
      const auto& b = *after.Frames[size_t(j++)];
      EXPECT_EQ(a.ID, b.ID) << name;
      EXPECT_EQ(a.Data, b.Data) << name << " " << a.ID;
      // j was already advanced, so j - 1 is the frame just compared.
      EXPECT_EQ(before.FrameSummary(i), after.FrameSummary(j - 1)) << name;
    }
    if (ffmpeg) EXPECT_EQ(AudioMd5(file), md5) << name;
    if (std::string(name).ends_with(".mp3")) {
      // The bytes after the tag (the audio and any trailing tags) are the original's.
      const auto original = test::ReadFileBytes(test::CorpusFile(name));
      const auto now = test::ReadFileBytes(file);
      // The four-iterator std::equal also demands equal lengths, so the file may change in size
      // only by the difference between the two tags.
      const size_t oldEnd = size_t(before.TagSize()), newEnd = size_t(after.TagSize());
      EXPECT_TRUE(std::equal(original.begin() + long(oldEnd), original.end(), now.begin() + long(newEnd), now.end())) << name;
    }
  }
}

TEST(FramesCli, RefusalsAndUsageErrorsLeaveTheFileAsItWas) {
  test::TempDir dir;
  const std::string file = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3").string();
  const std::string bare = dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3").string();
  const auto bytes = test::ReadFileBytes(file);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 1 covers refusals on an existing file. Frame 1 with --id TPE1 is refused because the
  // dry run below shows frame 2 is TPE1. Frame 25 lies beyond the tag, and the bare copy has no
  // tag. A missing file gives 5, and malformed numbers, the unknown --force, and a missing or
  // extra file argument give the usage status.
  const Case cases[] = {
      {{"frames", "delete", "1", "--id", "TPE1", file}, 1},
      {{"frames", "delete", "25", file}, 1},
      {{"frames", "delete", "1", bare}, 1},
      {{"frames", "dump", "25", file}, 1},
      {{"frames", "dump", "1", bare}, 1},
      {{"frames", "delete", "1", (dir / "missing.mp3").string()}, 5},
      {{"frames", "delete", "0", file}, cli::kExitUsage},
      {{"frames", "delete", "x", file}, cli::kExitUsage},
      {{"frames", "delete", "1.5", file}, cli::kExitUsage},
      {{"frames", "delete", "+1", file}, cli::kExitUsage},
      {{"frames", "delete", "1", "--force", file}, cli::kExitUsage},
      {{"frames", "delete", "1"}, cli::kExitUsage},
      {{"frames", "dump", "1", file, file}, cli::kExitUsage},
      {{"frames", "dump", "-1", file}, cli::kExitUsage},
  };
  for (const auto& c : cases) {
    auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args[2];
    // Each refusal must explain itself on stderr with the "bexo-tag: " prefix.
    if (c.status == 1) EXPECT_NE(r.err.find("bexo-tag: "), std::string::npos);
  }
  auto dry = RunCli({"frames", "delete", "2", "--dry-run", file});
  EXPECT_EQ(dry.status, 0);
  // rfind(x, 0) == 0 is a starts-with test: the dry run reports what it would delete.
  EXPECT_EQ(dry.out.rfind(file + ": would delete frame 2 TPE1 (63 bytes)", 0), 0u) << dry.out;
  // None of the cases above, nor the dry run, may change a byte of the file.
  EXPECT_TRUE(test::ReadFileBytes(file) == bytes);
  EXPECT_FALSE(fs::exists(dir / "missing.mp3"));

  // A file named "dump" is listed, never taken for the sub-form.
  fs::copy_file(file, dir / "dump");
  // "./dump" is relative, so the working directory must be the TempDir; it is set back below.
  fs::current_path(dir.path());
  auto listed = RunCli({"frames", "./dump"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.rfind("./dump\n", 0), 0u);
  fs::current_path(BEXO_SOURCE_DIR);
}

TEST(InfoCli, EveryCorpusFileGivesItsLinesAndStreamFacts) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(test::CorpusDir()))
    if (e.is_regular_file() && e.path().filename().string().starts_with("p")) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> args = {"info", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  auto r = RunCli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto all = json::parse(r.out);
  ASSERT_EQ(all.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& o = all[i];
    const std::string name = fs::path(files[i]).filename().string();
    const auto s = Expected(name)["stream"];
    EXPECT_EQ(o["result"], 0) << name;
    const std::string view = o["view"];
    // MP3 files get the "mpeg" view and FLAC the "flac" view; every other format gets "unified".
    EXPECT_EQ(view, name.ends_with(".mp3") ? "mpeg" : name.ends_with(".flac") ? "flac" : "unified") << name;
    const auto& lines = o["lines"];
    ASSERT_GE(lines.size(), 8u) << name;
    EXPECT_EQ(lines[1], "Filename: " + name);
    // The "explorer" key appears exactly when the view is not "mpeg".
    EXPECT_EQ(o.contains("explorer"), view != "mpeg") << name;
    const auto& a = o["audio"];
    EXPECT_EQ(a["channels"], s["channels"]) << name;
    EXPECT_EQ(a["sample_rate"], s["sample_rate"]) << name;
    const json m = s.value("mutagen_info", json());
    // The reference length is mutagen_info.length when it is a number, otherwise duration_seconds,
    // otherwise 0. The tolerance is 0.01 s plus 2%, so 200 s allows ±4.01 s.
    const double want = m.is_object() && m.contains("length") && m["length"].is_number()
                            ? m["length"].get<double>()
                            : s.value("duration_seconds", 0.0);
    EXPECT_NEAR(a.value("duration", -1.0), want, 0.01 + want * 0.02) << name;
    // bits_per_sample is checked only for files whose expected stream gives it as a number.
    if (s.contains("bits_per_sample") && s["bits_per_sample"].is_number()) {
      ASSERT_TRUE(a.contains("bits_per_sample")) << name;
      EXPECT_EQ(a["bits_per_sample"], s["bits_per_sample"]) << name;
    }
  }
  // Text: the lines, an empty line after each file; a missing file keeps what could be said.
  auto text = RunCli({"info", files[0], "/no/such/file.flac"});
  // 5 is the same missing-file status that frames delete gives.
  EXPECT_EQ(text.status, 5);
  const auto lines = Lines(text.out);
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()),
            (std::vector<std::string>{"Path: /no/such/", "Filename: file.flac", ""}));
}

TEST(PlaylistCli, AFileAndItsFolderReadBackInListOrder) {
  test::TempDir dir;
  fs::create_directory(dir / "music");
  const auto a = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "music/b.flac");
  const auto b = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "music/a.mp3");
  const auto single = dir.CopyFromCorpus("p30-wma-wmav2-128k.wma", "z.wma");
  const std::string out = (dir / "list.m3u8").string();
  // The --ini file does not exist. The single file comes first, then the folder's files.
  auto r = RunCli({"playlist", "--ini", (dir / "none.ini").string(), "--out", out, single.string(), (dir / "music").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + ": 3 entries\n");
  const auto bytes = test::ReadFileBytes(out);
  const auto lines = Lines(std::string(bytes.begin(), bytes.end()));
  // One header plus an #EXTINF line and a path for each of the 3 entries.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "#EXTM3U");
  // The M3U #EXTINF field carries the length in whole seconds; for the WMA file that is 2.
  EXPECT_EQ(lines[1].rfind("#EXTINF:2,", 0), 0u);
  EXPECT_EQ(lines[2], single.string());
  // b holds music/a.mp3 and a holds music/b.flac, so a.mp3 comes before b.flac.
  EXPECT_EQ(lines[4], b.string());  // the folder's files in byte order
  EXPECT_EQ(lines[6], a.string());

  auto dry = RunCli({"playlist", "--dry-run", "--out", (dir / "other.m3u8").string(), single.string()});
  EXPECT_EQ(dry.status, 0);
  // With --dry-run the playlist goes to stdout and no file is written.
  EXPECT_EQ(dry.out.rfind("#EXTM3U\n#EXTINF:", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "other.m3u8"));
  // The --out path lies under a regular file, so it cannot be written, giving status 7.
  EXPECT_EQ(RunCli({"playlist", "--out", (single / "list.m3u8").string(), single.string()}).status, 7);
  EXPECT_EQ(RunCli({"playlist", "--bogus", single.string()}).status, cli::kExitUsage);
}

}  // namespace
}  // namespace bexo
