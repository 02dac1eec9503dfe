/*
 * Exercises the duplicate-removal actions against real files on disk. Each test builds a Tree,
 * whose constructor scans a temporary folder and turns every group into a request: all files are
 * members, and all but the first of each group are targets. RunActions then trashes, deletes,
 * archives or moves the targets, and the tests read back statuses, paths, archive entries and the
 * files left on disk. Environment variables point the trash and the vault at throwaway folders for
 * the life of each Tree. An I/O fault hook makes writes, syncs, renames or opens fail so the
 * failure paths can be checked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "Fixtures.h"
#include "core/IoFault.h"
#include "model/duplicates/Actions.h"
#include "model/duplicates/Archive.h"
#include "model/duplicates/FileOps.h"
#include "model/duplicates/Store.h"
#include "model/duplicates/Trash.h"

namespace bexo::model::dups {
namespace {

namespace fs = std::filesystem;
using test::Put;
using test::TempDir;

// A tree with group 0: keep/s.mp3, x/s.mp3, y/s.mp3 (identical) and group 1: keep/t.mp3, x/t.mp3; the
// trash and the vault live in their own temporary folders.
struct Tree {
  // The folders are declared before the ScopedEnv members, so they exist when their paths are put
  // into the environment, and the environment is restored before the folders are removed.
  TempDir dir, data, home;
  test::ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  test::ScopedEnv bexoHome{"BEXO_HOME", home.path().string()};
  // Filled by the constructor; each test then sets kind, archivePath and the other options before
  // calling RunActions.
  TActionRequest request;

  Tree() {
    for (const char* f : {"keep/s.mp3", "x/s.mp3", "y/s.mp3"}) Put(dir, f, "song bytes");
    for (const char* f : {"keep/t.mp3", "x/t.mp3"}) Put(dir, f, "other bytes");
    TScanRequest r;
    r.roots = {dir.path().string()};
    r.neverWalk = DefaultNeverWalk();
    TScanResult scan = ScanForDuplicates(r);
    // Within each group the first file (keep/... in this tree) is left out of the targets, so it
    // is the copy every action compares against and keeps.
    for (const auto& g : scan.groups)
      for (size_t i = 0; i < g.files.size(); ++i) {
        // Device, inode and size are carried over from the scan so the action can tell whether the
        // file on disk is still the one that was scanned.
        TActionFile f{g.files[i].path, g.id, g.files[i].device, g.files[i].inode, g.files[i].size};
        request.members.push_back(f);
        if (i > 0) request.targets.push_back(f);
      }
  }
  // Uses the canonical form of the temporary folder because the scan reports canonical paths,
  // which a plain concatenation might not match.
  std::string Path(const std::string& rel) const { return fs::canonical(dir.path()).string() + "/" + rel; }
};

// Maps outcomes to their status names in order, so a whole run can be compared as one vector.
std::vector<std::string> Statuses(const std::vector<TActionOutcome>& out) {
  std::vector<std::string> s;
  for (const auto& o : out) s.push_back(ActionStatusName(o.status));
  return s;
}

// Each of the five kinds runs on a fresh Tree, because a real run removes files that the next kind
// would need.
TEST(DuplicateActions, EachActionSkipsAFileChangedAfterTheScan) {
  for (auto kind : {TActionKind::Trash, TActionKind::Delete, TActionKind::ArchiveTrash, TActionKind::ArchiveDelete,
                    TActionKind::Vault}) {
    Tree t;
    ASSERT_EQ(t.request.targets.size(), 3u);  // x/s.mp3, y/s.mp3, x/t.mp3
    t.request.kind = kind;
    t.request.archivePath = (t.home.path() / "dups.zip").string();
    // A byte changed in place: same inode and size, other contents.
    Put(t.dir, "y/s.mp3", "song bytez");

    // A copy of the request with dryRun set; it must report the same per-file decisions as the
    // real run while leaving the disk and the archive path untouched.
    TActionRequest dry = t.request;
    dry.dryRun = true;
    auto planned = RunActions(dry);
    // Outcomes follow the order of the targets. y/s.mp3 is skipped because its contents no longer
    // equal those of keep/s.mp3, even though its inode and size are unchanged.
    EXPECT_EQ(Statuses(planned), (std::vector<std::string>{"planned", "skipped", "planned"})) << int(kind);
    EXPECT_TRUE(fs::exists(t.Path("x/s.mp3")));
    EXPECT_FALSE(fs::exists(t.request.archivePath)) << "a dry run writes nothing";

    auto out = RunActions(t.request);
    EXPECT_EQ(Statuses(out), (std::vector<std::string>{"done", "skipped", "done"})) << int(kind);
    // The skip carries both a result code and a readable error, while the other two targets go
    // ahead.
    EXPECT_EQ(out[1].result, kResultNoLongerMatching);
    EXPECT_FALSE(out[1].error.empty());
    EXPECT_EQ(out[0].kept, t.Path("keep/s.mp3"));
    EXPECT_FALSE(fs::exists(t.Path("x/s.mp3")));
    EXPECT_FALSE(fs::exists(t.Path("x/t.mp3")));
    // "song bytez" is also 10 bytes long, so only a comparison of contents, not of sizes, can tell
    // this file apart.
    EXPECT_EQ(test::ReadFileBytes(t.Path("y/s.mp3")).size(), 10u) << "the changed file stays";
    EXPECT_TRUE(fs::exists(t.Path("keep/s.mp3")));
    // Trash and ArchiveTrash report the action as "trash", Vault as "move", and Delete and
    // ArchiveDelete as "delete".
    const bool trashed = kind == TActionKind::Trash || kind == TActionKind::ArchiveTrash;
    EXPECT_EQ(out[0].action, trashed ? "trash" : kind == TActionKind::Vault ? "move" : "delete");
    if (trashed) {
      // The trash follows the freedesktop layout under XDG_DATA_HOME: the file goes to
      // Trash/files, and a .trashinfo record naming its original path goes to Trash/info.
      EXPECT_EQ(out[0].to, t.data.path().string() + "/Trash/files/s.mp3");
      auto info = test::ReadFileBytes(t.data.path() / "Trash/info/s.mp3.trashinfo");
      const std::string text(info.begin(), info.end());
      EXPECT_EQ(text.rfind("[Trash Info]\nPath=" + t.Path("x/s.mp3") + "\nDeletionDate=", 0), 0u) << text;
    } else if (kind == TActionKind::Vault) {
      // The vault mirrors the file's full absolute path under BEXO_HOME/Quelm/System/Rescue, and
      // the moved copy keeps all 10 bytes.
      EXPECT_EQ(out[0].to, t.home.path().string() + "/Quelm/System/Rescue" + t.Path("x/s.mp3"));
      EXPECT_EQ(test::ReadFileBytes(out[0].to).size(), 10u);
    } else {
      EXPECT_TRUE(out[0].to.empty());
    }
    if (kind == TActionKind::ArchiveTrash || kind == TActionKind::ArchiveDelete) {
      // An archive entry name is the absolute path with its leading slash dropped.
      EXPECT_EQ(out[0].archiveEntry, t.Path("x/s.mp3").substr(1));
      int err = 0;
      zip_t* za = zip_open(t.request.archivePath.c_str(), ZIP_RDONLY, &err);
      ASSERT_NE(za, nullptr);
      EXPECT_EQ(zip_get_num_entries(za, 0), 2) << "only the verified files are stored";
      // The second stored entry belongs to the third target, x/t.mp3; the skipped y/s.mp3 is not
      // in the archive.
      EXPECT_GE(zip_name_locate(za, out[2].archiveEntry.c_str(), 0), 0);
      zip_discard(za);
    }
  }
}

// Fills vault slots 0 and 1 with three-byte files; the move must take slot 2 and leave slot 0 as
// it was.
TEST(DuplicateActions, VaultMovesNeverOverwrite) {
  Tree t;
  t.request.kind = TActionKind::Vault;
  const std::string first = VaultPath(VaultFolder(), t.Path("x/s.mp3"), 0);
  fs::create_directories(fs::path(first).parent_path());
  test::WriteFileBytes(first, {'o', 'l', 'd'});
  test::WriteFileBytes(VaultPath(VaultFolder(), t.Path("x/s.mp3"), 1), {'o', 'l', 'd'});
  auto out = RunActions(t.request);
  EXPECT_EQ(out[0].status, TActionStatus::Done);
  EXPECT_EQ(out[0].to, VaultPath(VaultFolder(), t.Path("x/s.mp3"), 2));
  // Slot n adds " (n)" before the extension, so s.mp3 becomes "s (2).mp3".
  EXPECT_EQ(out[0].to.substr(out[0].to.size() - 10), "/s (2).mp3");
  EXPECT_EQ(test::ReadFileBytes(first).size(), 3u);
  // A dot inside a folder name, or at the start of a file name, is not taken as an extension, so
  // the suffix goes at the very end.
  EXPECT_EQ(VaultPath("/v", "/a/b.c/name", 1), "/v/a/b.c/name (1)");
  EXPECT_EQ(VaultPath("/v", "/a/.hidden", 3), "/v/a/.hidden (3)");
}

// Each faulted operation is tried on a fresh Tree that already has a three-byte archive and has
// replaceArchive set.
TEST(DuplicateActions, AFailedArchiveKeepsTheOldArchiveAndEveryFile) {
  for (auto op : {iofault::Op::Write, iofault::Op::Fsync, iofault::Op::Rename}) {
    Tree t;
    t.request.kind = TActionKind::ArchiveDelete;
    t.request.archivePath = (t.home.path() / "dups.zip").string();
    t.request.replaceArchive = true;
    test::WriteFileBytes(t.request.archivePath, {'o', 'l', 'd'});
    // The hook fails every call of the chosen operation for the rest of this iteration.
    iofault::ScopedHook hook([op](iofault::Op o) { return o == op; });
    auto out = RunActions(t.request);
    // All three targets fail, and x/s.mp3 is still on disk, so nothing is deleted when the archive
    // cannot be completed.
    EXPECT_EQ(Statuses(out), (std::vector<std::string>{"failed", "failed", "failed"})) << int(op);
    EXPECT_EQ(out[0].result, kResultActionFailed);
    EXPECT_TRUE(fs::exists(t.Path("x/s.mp3")));
    EXPECT_EQ(test::ReadFileBytes(t.request.archivePath).size(), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(t.home.path()), fs::directory_iterator()), 1)
        << "no temporary archive is left";
  }
  // Without leave to replace it, an archive that appeared meanwhile is kept too.
  Tree t;
  t.request.kind = TActionKind::ArchiveTrash;
  t.request.archivePath = (t.home.path() / "dups.zip").string();
  test::WriteFileBytes(t.request.archivePath, {'o', 'l', 'd'});
  // replaceArchive is left unset here, so the archive already at the path makes the run fail, and
  // its three bytes stay.
  auto out = RunActions(t.request);
  EXPECT_EQ(out[0].status, TActionStatus::Failed);
  EXPECT_EQ(test::ReadFileBytes(t.request.archivePath).size(), 3u);
}

// CheckArchivePath returns an error text, or an empty one when the path may be used. It refuses a
// listed file (even one spelled through ".."), a path in a missing folder, and an existing folder.
TEST(DuplicateActions, AnArchiveNamingAListedFileIsRefused) {
  Tree t;
  std::vector<std::string> listed;
  for (const auto& m : t.request.members) listed.push_back(m.path);
  EXPECT_FALSE(CheckArchivePath(t.Path("x/s.mp3"), listed).empty());
  EXPECT_FALSE(CheckArchivePath(t.dir.path().string() + "/x/../x/s.mp3", listed).empty());
  EXPECT_FALSE(CheckArchivePath(t.dir.path().string() + "/missing/a.zip", listed).empty());
  EXPECT_FALSE(CheckArchivePath(t.dir.path().string(), listed).empty()) << "a folder";
  EXPECT_TRUE(CheckArchivePath(t.dir.path().string() + "/new.zip", listed).empty());
  // ArchiveEntryName drops the leading slash, which matches the entry names seen in the archive
  // test.
  EXPECT_EQ(ArchiveEntryName("/a/b.mp3"), "a/b.mp3");
}

// The targets cover every member of both groups, so no group keeps a copy.
TEST(DuplicateActions, AWholeGroupAsksAndGoesOnlyWhenAgreed) {
  Tree t;
  t.request.kind = TActionKind::Delete;
  t.request.targets = t.request.members;  // every file of both groups
  EXPECT_EQ(GroupsLeftWithoutCopy(t.request.targets, t.request.members), (std::vector<int>{0, 1}));
  EXPECT_EQ(NoCopyQuestion(2), "This leaves no copy of the files of 2 groups. Continue?");
  // Not agreed: nothing has a kept copy to be compared with, so nothing goes.
  auto out = RunActions(t.request);
  for (const auto& o : out) EXPECT_EQ(o.status, TActionStatus::Skipped);
  EXPECT_TRUE(fs::exists(t.Path("keep/s.mp3")));
  // Agreed for group 1 only.
  t.request.leaveNoCopy = {1};
  // With leaveNoCopy naming group 1, both files of that group go, while group 0 stays untouched.
  out = RunActions(t.request);
  EXPECT_FALSE(fs::exists(t.Path("keep/t.mp3")));
  EXPECT_FALSE(fs::exists(t.Path("x/t.mp3")));
  EXPECT_TRUE(fs::exists(t.Path("keep/s.mp3")));
  // A group whose other members are gone from the disk counts as whole too.
  Tree u;
  ::unlink(u.Path("keep/t.mp3").c_str());
  // Only group 1 is reported: its one remaining member on disk is a target, while group 0 still
  // has keep/s.mp3 outside the targets.
  EXPECT_EQ(GroupsLeftWithoutCopy(u.request.targets, u.request.members), (std::vector<int>{1}));
}

// Pointing XDG_DATA_HOME at a plain file leaves no usable home trash.
TEST(DuplicateActions, AFileTheTrashRefusesStays) {
  Tree t;
  t.request.kind = TActionKind::Trash;
  // The home trash cannot be made (its parent is a file), and the file is on the home trash's file
  // system, so no trash takes it.
  const std::string blocker = (t.data.path() / "file").string();
  test::WriteFileBytes(blocker, {'x'});
  test::ScopedEnv xdg("XDG_DATA_HOME", blocker);
  struct stat a {}, b {};
  ::stat(t.data.path().c_str(), &a);
  ::stat(t.dir.path().c_str(), &b);
  // The failure can only be forced when the data and scan folders share a device; otherwise the
  // test is skipped.
  if (a.st_dev != b.st_dev) GTEST_SKIP() << "the test folders lie on different file systems";
  auto out = RunActions(t.request);
  EXPECT_EQ(Statuses(out), (std::vector<std::string>{"failed", "failed", "failed"}));
  for (const auto& o : out) {
    EXPECT_EQ(o.result, kResultActionFailed);
    EXPECT_TRUE(fs::exists(o.file));
  }
  // The report starts with a fixed sentence and a blank line, followed by a "path: error" line for
  // each failed file.
  EXPECT_EQ(FailureReport(TActionKind::Trash, TListKind::All, out).rfind(
                "An error occurred deleting a file, run scan to refresh list and try again.\n\n" + out[0].file + ": ", 0),
            0u);
}

// An earlier s.mp3 and its info record already sit in the trash, so the new entry gets ".2" before
// its extension and its own info file.
TEST(DuplicateActions, TrashNamesNeverClash) {
  Tree t;
  Put(t.data, "Trash/files/s.mp3", "earlier");
  Put(t.data, "Trash/info/s.mp3.trashinfo", "[Trash Info]\n");
  const TActionFile& f = t.request.targets[0];
  // MoveToTrash takes the expected device and inode along with the path; the call below, which
  // gives another target's path, is refused.
  TTrashOutcome r = MoveToTrash(f.path, f.device, f.inode);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.trashedPath, t.data.path().string() + "/Trash/files/s.2.mp3");
  EXPECT_EQ(test::ReadFileBytes(t.data.path() / "Trash/files/s.mp3").size(), 7u);
  EXPECT_TRUE(fs::exists(t.data.path() / "Trash/info/s.2.mp3.trashinfo"));
  // The file must still be the one chosen.
  EXPECT_FALSE(MoveToTrash(t.request.targets[1].path, f.device, f.inode).ok);
}

// Checks the fixed texts: the confirmation question for the vault, the short failure message for
// user lists, and the report built from outcomes.
TEST(DuplicateActions, MessagesAndReport) {
  EXPECT_EQ(ConfirmQuestion(TActionKind::Vault, 3),
            "This action will move 3 to the Rescue Vault. You will be able to recover all the files from the Rescue "
            "Vault if any of the files were deleted by mistake. Continue?");
  EXPECT_EQ(FailureMessage(TActionKind::Trash, TListKind::User), "Error deleting files. Please try again.");
  std::vector<TActionOutcome> out(2);
  out[0].status = TActionStatus::Done;
  out[1].status = TActionStatus::Skipped;
  out[1].file = "/m/b.mp3";
  out[1].error = "the file changed after the scan";
  // Only the skipped outcome appears in the report; once every outcome is Done, the report is
  // empty.
  EXPECT_EQ(FailureReport(TActionKind::Delete, TListKind::All, out),
            "An error occurred deleting a file, run the scan again to refresh the list and try again.\n\n/m/b.mp3: the "
            "file changed after the scan");
  out[1].status = TActionStatus::Done;
  EXPECT_EQ(FailureReport(TActionKind::Delete, TListKind::All, out), "");
}

}  // namespace
}  // namespace bexo::model::dups
