/*
 * Checks how a rename batch builds new file names from tag fields, and how it then moves files
 * without ever replacing an existing one. TRenameBatch plans a step per file through Plan or
 * PlanRecord; Assume records a planned step as done so later plans see the freed and taken names;
 * Apply performs the move. The `exists` and `move` hooks let the first test run as a pure dry run
 * against a set of names. The later tests use real folders, including a second file system, and
 * check that TSongList follows a renamed file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>

#include "core/SafeReplace.h"
#include "model/main/OpenFlow.h"
#include "model/rename/RenamePlan.h"
#include "support/TestSupport.h"

namespace bexo::model {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Builds a record with only the fields the presets read. Track 7, disc 1 and the album are
// defaults, so most cases vary only artist and title.
TMp3Song Song(const std::string& file, const std::string& artist, const std::string& title,
              const std::string& track = "7", const std::string& disc = "1", const std::string& album = "Arrival") {
  TMp3Song s;
  s.sFileName = file;
  s.TPE1_LeadPerformerSoloist = artist;
  s.TIT2_TitleSongName = title;
  s.TALB_AlbumMovieShowTitle = album;
  s.TrackNo = track;
  s.DiscNo = disc;
  return s;
}

// Every naming rule, refusal and folder-view case as one table. `existing` are the files in the
// folder "/m/" before the batch; the batch plans `files` in order (a dry run: each step counts as
// done for the later ones).
TEST(RenamePlan, NamesRefusalsAndTheFolderView) {
  // `typed` replaces the preset-built name with one given by hand, to test the checks on a typed
  // name.
  struct File {
    TMp3Song song;
    std::optional<std::string> typed = std::nullopt;  // a typed name instead of the preset's
  };
  // `existing` is the folder's content before the batch, and `want` has one entry per file. For
  // Refused, the string is only the required start of the error text.
  struct Case {
    const char* what;
    TRenameOptions options;
    std::set<std::string> existing;
    std::vector<File> files;
    std::vector<std::pair<TRenameStatus, std::string>> want;  // status, new name (or the error's start)
  };
  using S = TRenameStatus;
  // Options are positional: preset number, track and disc padding, field descriptions, and the
  // policy for a taken name.
  const TRenameOptions two{2, TRenamePad::Two, false, TIfExists::Number};
  const TRenameOptions three{2, TRenamePad::Three, false, TIfExists::Number};
  const TRenameOptions none{2, TRenamePad::None, false, TIfExists::Number};
  const TRenameOptions p0{0, TRenamePad::Two, false, TIfExists::Number};
  const TRenameOptions p0skip{0, TRenamePad::Two, false, TIfExists::Skip};
  const TMp3Song abba = Song("/m/x.flac", "Abba", "SOS");
  // Padding worked examples: track "7" becomes "07" with Two, "007" with Three and "7" with None.
  // "123" is never cut. An empty track becomes "00". "Ⅶ" is one character, though it takes several
  // bytes, so Three gives "00Ⅶ".
  const Case cases[] = {
      {"preset 2, two characters", two, {}, {{abba}}, {{S::Rename, "07-Abba-SOS.flac"}}},
      {"preset 2, three characters", three, {}, {{abba}}, {{S::Rename, "007-Abba-SOS.flac"}}},
      {"no padding", none, {}, {{abba}}, {{S::Rename, "7-Abba-SOS.flac"}}},
      {"123 stays whole", three, {}, {{Song("/m/x.flac", "Abba", "SOS", "123")}}, {{S::Rename, "123-Abba-SOS.flac"}}},
      {"an empty track pads to 00", two, {}, {{Song("/m/x.flac", "Abba", "SOS", "")}}, {{S::Rename, "00-Abba-SOS.flac"}}},
      {"padding counts characters", three, {}, {{Song("/m/x.flac", "Abba", "SOS", "Ⅶ")}}, {{S::Rename, "00Ⅶ-Abba-SOS.flac"}}},
      {"preset 0", p0, {}, {{abba}}, {{S::Rename, "Abba-SOS.flac"}}},
      {"preset 1", {1}, {}, {{abba}}, {{S::Rename, "Abba-Arrival-SOS.flac"}}},
      {"preset 3 has no artist", {3}, {}, {{abba}}, {{S::Rename, "01-07-SOS.flac"}}},
      {"preset 4", {4}, {}, {{abba}}, {{S::Rename, "Abba-Arrival-07-SOS.flac"}}},
      {"preset 5 has no track", {5}, {}, {{abba}}, {{S::Rename, "Abba-Arrival-01-SOS.flac"}}},
      {"descriptions 0", {0, TRenamePad::Two, true}, {}, {{abba}}, {{S::Rename, "Artist- Abba, Title- SOS.flac"}}},
      {"descriptions 1", {1, TRenamePad::Two, true}, {}, {{abba}}, {{S::Rename, "Artist- Abba, Album- Arrival, Title- SOS.flac"}}},
      {"descriptions 2", {2, TRenamePad::Two, true}, {}, {{abba}}, {{S::Rename, "Track- 07, Artist- Abba, Title- SOS.flac"}}},
      {"descriptions 3", {3, TRenamePad::Two, true}, {}, {{abba}}, {{S::Rename, "Disc- 01, Track- 07, Title- SOS.flac"}}},
      {"descriptions 4", {4, TRenamePad::Two, true}, {}, {{abba}},
       {{S::Rename, "Artist- Abba, Album- Arrival, Track- 07, Title- SOS.flac"}}},
      {"descriptions 5", {5, TRenamePad::Two, true}, {}, {{abba}},
       {{S::Rename, "Artist- Abba, Album- Arrival, Disc 01, Title SOS.flac"}}},
      {"empty title", p0, {}, {{Song("/m/x.mp3", "Abba", "")}}, {{S::Rename, "Abba-.mp3"}}},
      {"the extension as in the name", p0, {}, {{Song("/m/x.FLAC", "Abba", "SOS")}}, {{S::Rename, "Abba-SOS.FLAC"}}},
      {"no extension", p0, {}, {{Song("/m/x", "Abba", "SOS")}}, {{S::Rename, "Abba-SOS"}}},
      {"(2) when (1) is taken too", p0, {"/m/Abba-SOS.mp3", "/m/Abba-SOS(1).mp3"}, {{Song("/m/x.mp3", "Abba", "SOS")}},
       {{S::Rename, "Abba-SOS(2).mp3"}}},
      {"skip a taken name", p0skip, {"/m/Abba-SOS.mp3"}, {{Song("/m/x.mp3", "Abba", "SOS")}}, {{S::Skipped, ""}}},
      {"already at its name", p0, {"/m/Abba-SOS.mp3"}, {{Song("/m/Abba-SOS.mp3", "Abba", "SOS")}}, {{S::Unchanged, "Abba-SOS.mp3"}}},
      {"already at its numbered name", p0, {"/m/Abba-SOS.mp3", "/m/Abba-SOS(1).mp3"},
       {{Song("/m/Abba-SOS(1).mp3", "Abba", "SOS")}}, {{S::Unchanged, "Abba-SOS(1).mp3"}}},
      {"\"/\" in the artist", p0, {}, {{Song("/m/x.mp3", "AC/DC", "TNT")}, {Song("/m/y.mp3", "Abba", "SOS")}},
       {{S::Refused, "the new name holds \"/\""}, {S::Rename, "Abba-SOS.mp3"}}},
      {"\"../\" in the artist", p0, {}, {{Song("/m/x.mp3", "../up", "T")}}, {{S::Refused, "the new name holds \"/\""}}},
      {"a NUL in the title", p0, {}, {{Song("/m/x.mp3", "A", std::string("S\0S", 3))}}, {{S::Refused, "the new name holds a NUL"}}},
      {"typed \".\"", p0, {}, {{abba, std::string(".")}}, {{S::Refused, "the new name is \".\""}}},
      {"typed \"..\"", p0, {}, {{abba, std::string("..")}}, {{S::Refused, "the new name is \"..\""}}},
      {"typed empty", p0, {}, {{abba, std::string()}}, {{S::Refused, "the new name is empty"}}},
      {"over 255 bytes", p0, {}, {{Song("/m/x.mp3", std::string(250, 'a'), "SOS")}}, {{S::Refused, "the new name is 258 bytes"}}},
      {"255 bytes are fine", p0, {}, {{Song("/m/x.mp3", std::string(247, 'a'), "SOS")}},
       {{S::Rename, std::string(247, 'a') + "-SOS.mp3"}}},
      {"two files wanting one name", p0, {}, {{Song("/m/x.mp3", "Abba", "SOS")}, {Song("/m/y.mp3", "Abba", "SOS")}},
       {{S::Rename, "Abba-SOS.mp3"}, {S::Rename, "Abba-SOS(1).mp3"}}},
      {"a name freed earlier", p0, {"/m/Abba-SOS.mp3"},
       {{Song("/m/Abba-SOS.mp3", "Abba", "Fernando")}, {Song("/m/y.mp3", "Abba", "SOS")}},
       {{S::Rename, "Abba-Fernando.mp3"}, {S::Rename, "Abba-SOS.mp3"}}},
      {"a typed name", p0, {}, {{abba, std::string("My song.ogg")}}, {{S::Rename, "My song.ogg"}}},
  };
  for (const Case& c : cases) {
    TRenameBatch batch(c.options);
    // The dry run's file system is only the case's name set. Steps already applied through Assume
    // change what the batch sees, not this set.
    batch.exists = [&c](const std::string& path) { return c.existing.count(path) > 0; };
    // Planning must never move a file. Any call here fails the test.
    batch.move = [](const std::string&, const std::string&, std::string*) -> TMoveResult {
      ADD_FAILURE() << "a plan moves nothing";
      return TMoveResult::Failed;
    };
    ASSERT_EQ(c.files.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const File& f = c.files[i];
      // A typed name goes through Plan with the file's path. Otherwise PlanRecord builds the name
      // from the record's tags.
      TRenameStep step = f.typed ? batch.Plan(f.song.sFileName, *f.typed) : batch.PlanRecord(f.song);
      // Assume marks this step as done, so in "two files wanting one name" the second file sees
      // the name taken and gets "(1)". In "a name freed earlier", the first step frees
      // Abba-SOS.mp3 for the second.
      batch.Assume(step);
      EXPECT_EQ(step.status, c.want[i].first) << c.what << " #" << i << ": " << step.error;
      if (step.status == S::Refused) {
        // rfind with position 0 only matches at the start, so this checks a prefix. For example,
        // 250 'a' plus "-SOS.mp3" gives 258 bytes in the error, while 247 plus 8 is exactly 255
        // and is allowed.
        EXPECT_EQ(step.error.rfind(c.want[i].second, 0), 0u) << c.what << ": " << step.error;
        // Every refusal carries result 255 and an empty new name.
        EXPECT_EQ(step.result, 255) << c.what;
        EXPECT_TRUE(step.newName.empty()) << c.what;
      } else if (step.status == S::Skipped) {
        // A skipped step has no target path.
        EXPECT_TRUE(step.NewPath().empty()) << c.what;
      } else {
        EXPECT_EQ(step.newName, c.want[i].second) << c.what << " #" << i;
        EXPECT_EQ(step.NewPath(), "/m/" + c.want[i].second) << c.what;
      }
    }
  }
}

// Real moves: a name taken between the plan and the move is never replaced; it is numbered again or
// skipped, and a missing source fails with 5.
TEST(RenameNoReplace, ATargetCreatedAfterThePlanIsNeverReplaced) {
  // Both policies get the same race: the target appears after planning but before Apply.
  for (TIfExists ifExists : {TIfExists::Number, TIfExists::Skip}) {
    TempDir dir;
    auto file = dir.CopyFromCorpus("p19-flac-16-44k-rich.flac", "x.flac");
    const auto audio = ReadFileBytes(file);
    TRenameBatch batch({0, TRenamePad::Two, false, ifExists});
    TRenameStep step = batch.Plan(file.string(), "Abba-SOS.flac");
    ASSERT_EQ(step.status, TRenameStatus::Rename);
    // The name is taken after Plan saw it free. Apply must notice this itself rather than trust
    // the plan.
    WriteFileBytes(dir / "Abba-SOS.flac", {'o', 't', 'h', 'e', 'r'});  // another program was quicker
    // Apply updates the step in place: its status, and with Number also its new name.
    batch.Apply(step);
    EXPECT_EQ(ReadFileBytes(dir / "Abba-SOS.flac"), (std::vector<uint8_t>{'o', 't', 'h', 'e', 'r'}));
    if (ifExists == TIfExists::Number) {
      EXPECT_EQ(step.status, TRenameStatus::Renamed);
      EXPECT_EQ(step.newName, "Abba-SOS(1).flac");
      EXPECT_EQ(ReadFileBytes(dir / "Abba-SOS(1).flac"), audio);
      // With Number, the step is numbered again at apply time and the other file's bytes stay as
      // they were.
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"Abba-SOS(1).flac", "Abba-SOS.flac"}));
    } else {
      EXPECT_EQ(step.status, TRenameStatus::Skipped);
      EXPECT_EQ(ReadFileBytes(file), audio);
      // With Skip, the source stays at its old name, untouched.
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"Abba-SOS.flac", "x.flac"}));
    }
  }
  TempDir dir;
  WriteFileBytes(dir / "a", {'a'});
  WriteFileBytes(dir / "b", {'b'});
  std::string why;
  // RenameNoReplace reports four distinct results: Taken for an existing target, NotFound for a
  // missing source, Failed for other errors (with a reason), and Ok.
  EXPECT_EQ(RenameNoReplace((dir / "a").string(), (dir / "b").string(), &why), TMoveResult::Taken);
  EXPECT_EQ(RenameNoReplace((dir / "gone").string(), (dir / "c").string(), &why), TMoveResult::NotFound);
  // The target folder does not exist, so this is neither Taken nor NotFound, and `why` is filled.
  EXPECT_EQ(RenameNoReplace((dir / "a").string(), (dir / "no-folder/c").string(), &why), TMoveResult::Failed);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(RenameNoReplace((dir / "a").string(), (dir / "c").string(), &why), TMoveResult::Ok);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(ReadFileBytes(dir / "c"), std::vector<uint8_t>{'a'});

  // A default batch, applied to a source that is gone, turns the NotFound move into Failed with
  // result 5.
  TRenameBatch batch;
  TRenameStep step = batch.Plan((dir / "gone").string(), "new");
  batch.Apply(step);
  EXPECT_EQ(step.status, TRenameStatus::Failed);
  EXPECT_EQ(step.result, 5);
}

// Across file systems (/dev/shm is a tmpfs where the machine has one): the copy takes the name, the
// original goes, mode and bytes are kept, no temporary file stays; a taken name there is kept too.
TEST(RenameNoReplace, AcrossFileSystems) {
  // The test needs /dev/shm on a different device from the temp folder, and writable. Otherwise it
  // is skipped rather than failed.
  struct stat shm {}, tmp {};
  TempDir dir;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system to move to";
  auto file = dir.CopyFromCorpus("p02-mpeg1-l3-vbr-xing-id3v24.mp3", "x.mp3");
  ::chmod(file.c_str(), 0640);
  const auto bytes = ReadFileBytes(file);
  char pattern[] = "/dev/shm/bexo-rename-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path other(pattern);
  WriteFileBytes(other / "taken.mp3", {'t'});
  // Even across file systems, an existing target is reported as Taken and its content is kept.
  EXPECT_EQ(RenameNoReplace(file.string(), (other / "taken.mp3").string()), TMoveResult::Taken);
  EXPECT_EQ(ReadFileBytes(other / "taken.mp3"), std::vector<uint8_t>{'t'});
  EXPECT_EQ(RenameNoReplace(file.string(), (other / "moved.mp3").string()), TMoveResult::Ok);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ReadFileBytes(other / "moved.mp3"), bytes);
  EXPECT_EQ(fs::status(other / "moved.mp3").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only taken.mp3 and moved.mp3 may be left in the folder. A leftover temporary file would make
  // this three.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(other)) ++entries;
  EXPECT_EQ(entries, 2u);
  fs::remove_all(other);
}

// The list follows a renamed file: its name index, its record's name and an embedded thumbnail.
TEST(RenamePlan, TheListFollowsARenamedFile) {
  TSongList list;
  auto song = std::make_unique<TMp3Song>(Song("/m/x.mp3", "Abba", "SOS"));
  // The thumbnail source records its own file path, which must follow the rename too.
  song->Thumbnail = std::make_shared<TThumbnailSource>();
  song->Thumbnail->file = "/m/x.mp3";
  list.Append(std::move(song));
  int renamedRow = -1;
  // afterRename receives the row that was renamed.
  list.afterRename = [&](int row) { renamedRow = row; };
  list.Rename(0, "/m/Abba-SOS.mp3");
  EXPECT_EQ(renamedRow, 0);
  // The name index drops the old path and maps the new one to the same row.
  EXPECT_EQ(list.Find("/m/x.mp3"), -1);
  EXPECT_EQ(list.Find("/m/Abba-SOS.mp3"), 0);
  EXPECT_EQ(list.Song(0).sFileName, "/m/Abba-SOS.mp3");
  EXPECT_EQ(list.Song(0).Thumbnail->file, "/m/Abba-SOS.mp3");
}

}  // namespace
}  // namespace bexo::model
