/*
 * Checks the path from opening one audio file to the song list and the log, and the helpers around
 * that list. DoOpenAudioFile returns an outcome (status, numeric result, loader name, caption,
 * error), adds a record to TSongList and writes one log line per load attempt. The later tests
 * cover TSongList removal, checks and free notices, batch loading with a cancel flag, row
 * movement, folder walking, the log's line cap, extension dispatch and the command-enabling table.
 * Every test builds its own list, opener and log, so no state is shared between tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "model/main/Enabling.h"
#include "model/main/OpenFlow.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

using test::CorpusFile;
using test::TempDir;
namespace fs = std::filesystem;

// Bundles the three collaborators that DoOpenAudioFile and LoadFiles take by reference. Each test
// makes a fresh one, so counts and log sizes start at zero.
struct Fixture {
  TSongList list;
  TFileOpener opener;
  TLog log;
  Fixture() {
    // A fixed clock string makes every formatted log line predictable, so tests can compare whole
    // lines.
    log.now = [] { return std::string("2026-01-02 03:04:05"); };
  }
};

// One table drives every outcome kind: a missing path, a FIFO, a text file posing as mp3, an
// unknown extension, a real file opened twice, and one file per loader.
TEST(OpenFlow, OutcomesAreAddedListedOrFailedWithCodeAndWords) {
  TempDir dir;
  auto fifo = (dir / "pipe.mp3").string();
  // A FIFO named .mp3 must fail with code 5 without the open blocking while it waits for a writer.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto text = (dir / "notes.mp3").string();
  // 500 bytes of text behind an .mp3 name. The table expects the unified loader to be tried and to
  // fail with 10.
  test::WriteFileBytes(text, std::vector<uint8_t>(500, 'a'));
  auto odd = (dir / "song.xyz").string();
  test::WriteFileBytes(odd, {1, 2, 3});
  auto untagged = dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3").string();

  // `loader` names the loader that handled the file. It is empty when no loader ran: a missing
  // path, a FIFO, an unknown extension, or a file already in the list.
  struct Case {
    std::string path;
    TOpenStatus status;
    int result;
    const char* loader;
  } cases[] = {
      {(dir / "missing.mp3").string(), TOpenStatus::Failed, 2, ""},
      {fifo, TOpenStatus::Failed, 5, ""},  // never blocks
      {text, TOpenStatus::Failed, 10, "unified"},
      {odd, TOpenStatus::Failed, 10, ""},
      {untagged, TOpenStatus::Added, 0, "unified"},
      {untagged, TOpenStatus::Listed, 0, ""},
      {CorpusFile("p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3").string(), TOpenStatus::Added, 0, "mp3"},
      {CorpusFile("p19-flac-16-44k-rich.flac").string(), TOpenStatus::Added, 0, "flac"},
      {CorpusFile("p30-wma-wmav2-128k.wma").string(), TOpenStatus::Added, 0, "unified"},
  };
  Fixture f;
  for (const auto& c : cases) {
    // The log size is taken before each open so that each case checks only the lines it added.
    size_t logBefore = f.log.messages.size();
    TOpenOutcome o = DoOpenAudioFile(f.list, f.opener, f.log, c.path);
    EXPECT_EQ(o.status, c.status) << c.path;
    EXPECT_EQ(o.result, c.result) << c.path;
    EXPECT_EQ(o.loader, c.loader) << c.path;
    // Captions and log text use the normalised path, not the raw one from the table.
    const std::string name = NormalisePath(c.path);
    if (c.status == TOpenStatus::Failed) {
      EXPECT_FALSE(o.error.empty());
      EXPECT_EQ(o.caption, "Loading fail... " + name);
      // A failure adds exactly one log line, even though it also fills `error`.
      ASSERT_EQ(f.log.messages.size(), logBefore + 1);
      EXPECT_EQ(f.log.messages.back(), "Failed to load... " + name);
    } else if (c.status == TOpenStatus::Added) {
      EXPECT_EQ(o.caption, "Successfully loaded... " + name);
      // `messages` holds raw text, while Lines() prefixes the clock string.
      EXPECT_EQ(f.log.Lines().back(), "2026-01-02 03:04:05: Successfully loaded... " + name);
    } else {
      // The second open of the untagged file finds it already listed, adds no log line and reports
      // no loader.
      EXPECT_EQ(f.log.messages.size(), logBefore);  // a listed file is not loaded again
    }
  }
  // Four records result: the untagged file (its second open only lists it), p01, p19 and p30. All
  // four failures add nothing.
  EXPECT_EQ(f.list.Count(), 4);
}

// Paths are normalised before lookup, then compared byte for byte, so case differences count as
// different files.
TEST(OpenFlow, NamesAreNormalisedThenComparedExactly) {
  TempDir dir;
  auto a = dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3", "a.mp3");
  dir.CopyFromCorpus("p09-mpeg1-l3-notags.mp3", "A.mp3");
  Fixture f;
  EXPECT_EQ(DoOpenAudioFile(f.list, f.opener, f.log, a.string()).status, TOpenStatus::Added);
  // "sub" does not exist, yet "sub/.." still resolves to the same a.mp3 and is found as Listed.
  auto roundabout = (dir.path() / "sub" / ".." / "a.mp3").string();
  EXPECT_EQ(DoOpenAudioFile(f.list, f.opener, f.log, roundabout).status, TOpenStatus::Listed);
  // A.mp3 differs from a.mp3 only in case, so it becomes a second record.
  EXPECT_EQ(DoOpenAudioFile(f.list, f.opener, f.log, (dir / "A.mp3").string()).status, TOpenStatus::Added);
}

TEST(OpenFlow, NamesWithLineBreaksOrBadBytesStayOneLogLine) {
  TempDir dir;
  // The file name holds a newline and a 0xff byte, which is not valid UTF-8.
  std::string bad = (dir / "x\n\xff.mp3").string();
  std::filesystem::copy_file(CorpusFile("p09-mpeg1-l3-notags.mp3"), bad);
  Fixture f;
  EXPECT_EQ(DoOpenAudioFile(f.list, f.opener, f.log, bad).status, TOpenStatus::Added);
  ASSERT_EQ(f.log.Lines().size(), 1u);
  // The newline must not split the log line. The line must also carry the checked byte sequence.
  EXPECT_EQ(f.log.Lines()[0].find('\n'), std::string::npos);
  EXPECT_NE(f.log.Lines()[0].find("\xEF\xBF\xBD"), std::string::npos);
  // The record keeps the normalised raw bytes, not the cleaned text shown in the log.
  EXPECT_EQ(f.list.Song(0).sFileName, NormalisePath(bad));  // opened by its bytes
}

// The cancel flag is checked between files, so a stop during file N still finishes N and starts
// nothing after it.
TEST(OpenFlow, StopEndsTheBatchBeforeTheNextFile) {
  std::vector<std::string> files;
  for (const char* n : {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", "p19-flac-16-44k-rich.flac",
                        "p24-ogg-vorbis-q3-mbp.ogg", "p27-m4a-aac-moov-last.m4a", "p31-wavpack-16-stereo.wv"})
    files.push_back(CorpusFile(n).string());
  Fixture f;
  std::atomic<bool> cancel{false};
  auto outcomes = LoadFiles(f.list, f.opener, f.log, files, cancel, [&](const TBatchProgress& p) {
    // The progress callback raises the flag once two files are done. Exactly two outcomes and two
    // records must then remain out of five files.
    if (p.done == 2) cancel = true;  // Stop pressed while the second file loads
  });
  EXPECT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(f.list.Count(), 2);
}

// Remove takes row indexes of the current list. Duplicate indexes count once, and the checked
// state moves with its record.
TEST(SongList, RemovingAndCheckingFollowTheRecords) {
  Fixture f;
  for (const char* n : {"p09-mpeg1-l3-notags.mp3", "p19-flac-16-44k-rich.flac", "p24-ogg-vorbis-q3-mbp.ogg",
                        "p27-m4a-aac-moov-last.m4a"})
    DoOpenAudioFile(f.list, f.opener, f.log, CorpusFile(n).string());
  ASSERT_EQ(f.list.Count(), 4);
  // Row 3 (p27) is checked before removal.
  f.list.SetChecked(3, true);
  // Rows 0 (p09) and 2 (p24) go, with 2 given twice. That leaves p19 at row 0 and p27 at row 1, so
  // the check is now on row 1.
  f.list.Remove({2, 0, 2});
  ASSERT_EQ(f.list.Count(), 2);
  EXPECT_NE(f.list.Song(0).sFileName.find("p19"), std::string::npos);
  EXPECT_NE(f.list.Song(1).sFileName.find("p27"), std::string::npos);
  EXPECT_EQ(f.list.CheckedIndexes(), std::vector<int>{1});
}

// beforeFree is called for each record as it leaves, whether by Remove, Clear or the list's
// destruction.
TEST(SongList, EveryRecordIsAnnouncedBeforeItIsFreed) {
  std::vector<std::string> freed;
  {
    Fixture f;
    for (const char* n : {"p09-mpeg1-l3-notags.mp3", "p19-flac-16-44k-rich.flac", "p24-ogg-vorbis-q3-mbp.ogg"})
      DoOpenAudioFile(f.list, f.opener, f.log, CorpusFile(n).string());
    ASSERT_EQ(f.list.Count(), 3);
    // Each notice records the first three characters of the file name, such as "p19".
    f.list.beforeFree = [&](const TMp3Song& s) { freed.push_back(fs::path(s.sFileName).filename().string().substr(0, 3)); };
    // Removing row 1 (p19) leaves p09 at row 0 and p24 at row 1. The name index follows, as the
    // two Find checks show.
    f.list.Remove({1});
    EXPECT_EQ(freed, std::vector<std::string>{"p19"});
    // A removed name can be added again; a listed one is found.
    EXPECT_EQ(f.list.Find(NormalisePath(CorpusFile("p19-flac-16-44k-rich.flac").string())), -1);
    EXPECT_EQ(f.list.Find(NormalisePath(CorpusFile("p24-ogg-vorbis-q3-mbp.ogg").string())), 1);
    // Clear announces the remaining records from the last row to the first: p24, then p09.
    f.list.Clear();
    EXPECT_EQ(freed, (std::vector<std::string>{"p19", "p24", "p09"}));
    EXPECT_EQ(f.list.Find(NormalisePath(CorpusFile("p09-mpeg1-l3-notags.mp3").string())), -1);
    // Clear also empties the name index, so p09 is added again rather than reported as listed.
    DoOpenAudioFile(f.list, f.opener, f.log, CorpusFile("p09-mpeg1-l3-notags.mp3").string());
    EXPECT_EQ(f.list.Count(), 1);
  }
  // The list's end frees what it still holds, announced too.
  EXPECT_EQ(freed.size(), 4u);
}

// A current row of -1 means no row. Moving down from no row goes to 0, and moving up from no row
// gives -1. Stepping past either end, or any move in an empty list, gives -1.
TEST(Keys, UpAndDownMoveFromFileToFile) {
  struct Case {
    int current, files;
    bool down;
    int next;
  } cases[] = {
      {0, 3, true, 1}, {1, 3, false, 0}, {2, 3, true, -1}, {0, 3, false, -1}, {-1, 3, true, 0}, {-1, 3, false, -1},
      {0, 0, true, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(NextFileRow(c.current, c.files, c.down), c.next) << c.current << c.down;
}

// WalkFolder lists a folder's files before descending into sub-folders, in byte order, so "B.flac"
// comes before "z.mp3". It also expects the .txt file, the directory symlink and the FIFO to be
// left out.
TEST(Walks, FilesFirstByteOrderNoFolderLinksOnlyRegularFiles) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "a");
  test::WriteFileBytes(dir / "z.mp3", {1});
  test::WriteFileBytes(dir / "B.flac", {1});
  test::WriteFileBytes(dir / "readme.txt", {1});
  test::WriteFileBytes(dir / "a" / "x.ogg", {1});
  test::WriteFileBytes(dir / "b" / "y.wv", {1});
  // This symlink points back to the folder itself. Following it would make the walk loop.
  fs::create_directory_symlink(dir.path(), dir / "loop");
  ASSERT_EQ(mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
  auto files = WalkFolder(dir.path().string());
  std::vector<std::string> names;
  for (auto& f : files) names.push_back(fs::path(f).lexically_relative(dir.path()).string());
  EXPECT_EQ(names, (std::vector<std::string>{"B.flac", "z.mp3", "a/x.ogg", "b/y.wv"}));
}

// The log limit is 2000 lines. ApplyLineLimit only empties the log once it holds more than that.
TEST(Log, AboveTwoThousandLinesItIsEmptiedWhenShown) {
  TLog log;
  for (int i = 0; i < 2000; ++i) log.Append("x");
  // At exactly 2000 lines nothing is cleared and false is returned.
  EXPECT_FALSE(log.ApplyLineLimit());
  log.Append("y");
  // At 2001 lines the whole log is dropped, not trimmed.
  EXPECT_TRUE(log.ApplyLineLimit());
  EXPECT_TRUE(log.Lines().empty());
}

TEST(Extensions, EveryCorpusFormatIsSupportedAndDispatched) {
  for (const auto& e : std::filesystem::directory_iterator(test::CorpusDir())) {
    // .md and .json files in the corpus are not audio samples, so they are skipped.
    if (!e.is_regular_file() || e.path().extension() == ".md" || e.path().extension() == ".json") continue;
    EXPECT_TRUE(IsSupportedExtension(e.path().string())) << e.path();
  }
  // Extension matching ignores case. WMA has no loader of its own and goes to the unified one.
  EXPECT_EQ(LoaderForExtension(".MP3"), TLoaderKind::MP3);
  EXPECT_EQ(LoaderForExtension(".FLAC"), TLoaderKind::FLAC);
  EXPECT_EQ(LoaderForExtension(".WMA"), TLoaderKind::Unified);
  EXPECT_TRUE(IsSupportedExtension("/x/Y.FlAc"));
  EXPECT_NE(SupportedFilesFilter().find("*.opus"), std::string::npos);
}

}  // namespace
}  // namespace bexo::model

#include "model/main/Enabling.h"

namespace bexo::model {
namespace {

// Each state is four positional TListState values. In these cases, a true fourth value disables
// AddFiles and ClearSelected and enables Stop. The second and third values decide the
// selection-based commands.
TEST(Enabling, LoadingLocksAddAndRemoveFocusAndChecksDecideTheRest) {
  struct Case {
    TCommand command;
    TListState state;
    bool enabled;
  } cases[] = {
      {TCommand::AddFiles, {0, false, 0, false}, true},   {TCommand::AddFiles, {3, true, 0, true}, false},
      {TCommand::ClearSelected, {3, false, 0, false}, false}, {TCommand::ClearSelected, {3, true, 0, false}, true},
      {TCommand::ClearSelected, {3, true, 0, true}, false}, {TCommand::ClearAll, {0, false, 0, false}, false},
      {TCommand::ClearAll, {2, false, 0, true}, false},   {TCommand::CheckAll, {2, false, 0, false}, true},
      {TCommand::Stop, {2, false, 0, false}, false},      {TCommand::Stop, {2, false, 0, true}, true},
      {TCommand::OpenContainingFolder, {2, true, 0, false}, true},
      {TCommand::FileExplorer, {2, false, 0, false}, false}, {TCommand::FileExplorer, {2, true, 0, true}, true},
      {TCommand::Search, {0, false, 0, true}, true},
      {TCommand::EditSelected, {2, true, 0, true}, true}, {TCommand::EditSelected, {2, false, 0, false}, false},
      {TCommand::RenameSelected, {2, true, 0, false}, true}, {TCommand::RenameSelected, {2, false, 2, false}, false},
      {TCommand::RenameMultiple, {2, true, 0, false}, false}, {TCommand::RenameMultiple, {2, false, 1, true}, true},
      {TCommand::CopyCommonTags, {2, true, 0, false}, false}, {TCommand::CopyCommonTags, {2, false, 1, false}, true},
      {TCommand::EditTagsMultiple, {2, true, 0, false}, true}, {TCommand::EditTagsMultiple, {2, false, 1, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCommandEnabled(c.command, c.state), c.enabled) << int(c.command);
}

}  // namespace
}  // namespace bexo::model
