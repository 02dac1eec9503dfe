/*
 * Checks the duplicate-list model: the fixed-size binary records that lists are saved as, the size
 * text shown beside files, and TDuplicateLists built from a scan. TwoGroups creates real files and
 * hands SetFromScan a result with two groups. From it the lists derive entries numbered from 1,
 * one node per group, and user groups added by name. The tests then select entries, filter them
 * and remove handled ones. They also write the list files and read them back, including a file
 * padded with bad records and a write whose rename fails.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "Fixtures.h"
#include "core/IoFault.h"
#include "model/duplicates/Lists.h"
#include "model/duplicates/Records.h"

namespace bexo::model::dups {
namespace {

using test::TempDir;

// Each text is a length byte followed by its bytes: b[0] is the 8 of "/m/a.mp3", b[256] the 4 of
// "4096", b[307] the 8 of "MP3 File", and b[383] the 19 of the date.
TEST(DuplicateRecords, FieldsSitAtTheirOffsets) {
  TCloneRecord r;
  r.Name = "/m/a.mp3";
  r.Size = "4096";
  r.FileType = "MP3 File";
  r.DateModified = "2024-03-10 12:00:00";
  r.ImageIndex = 7;
  r.ColorId = -1;
  r.GroupID = 3;
  r.IDX_LISTB = 0x01020304;
  r.ID = 5;
  r.MD5 = "abc";
  auto b = EncodeCloneRecord(r);
  ASSERT_EQ(b.size(), 716u);
  EXPECT_EQ(b[0], 8);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 9), "/m/a.mp3");
  EXPECT_EQ(b[256], 4);
  EXPECT_EQ(b[257], '4');
  EXPECT_EQ(b[307], 8);
  EXPECT_EQ(b[383], 19);
  EXPECT_EQ(b[434], 0);
  // The integers run little-endian from offset 436: ImageIndex, then ColorId as four 0xff bytes
  // for -1, GroupID at 444, IDX_LISTB at 448 and ID at 452. MD5's length byte sits at 460.
  EXPECT_EQ(b[436], 7);
  EXPECT_EQ(b[440], 0xff);
  EXPECT_EQ(b[443], 0xff);
  EXPECT_EQ(b[444], 3);
  EXPECT_EQ(b[448], 4);  // little-endian
  EXPECT_EQ(b[451], 1);
  EXPECT_EQ(b[452], 5);
  EXPECT_EQ(b[460], 3);
  // Decoding must restore the negative ColorId and the full 32-bit IDX_LISTB.
  TCloneRecord back = DecodeCloneRecord(b);
  EXPECT_EQ(back.Name, r.Name);
  EXPECT_EQ(back.ColorId, -1);
  EXPECT_EQ(back.IDX_LISTB, r.IDX_LISTB);

  // The node record puts the name at 0 and the path's length byte at 256, the size text at 512, a
  // count at 536, and the 18-character summary at 540.
  TNodeItems n{"a.mp3", "/m/a.mp3", "4 KB", 2, "(8 KB in 2 files.)"};
  auto nb = EncodeNodeItems(n);
  ASSERT_EQ(nb.size(), 584u);
  EXPECT_EQ(nb[256], 8);
  EXPECT_EQ(nb[512], 4);
  EXPECT_EQ(nb[536], 2);
  EXPECT_EQ(nb[540], 18);
  EXPECT_EQ(DecodeNodeItems(nb).StaticText, n.StaticText);

  // Text is cut on a character boundary; a hostile length byte is clamped to its field.
  r.FileType = std::string(74, 'x') + "\xc3\xa9";  // 76 bytes, the last character two bytes long
  // FileType holds 75 bytes after its length byte (offsets 308 to 382). Keeping 75 bytes would
  // split the two-byte character, so the text stops at 74.
  b = EncodeCloneRecord(r);
  EXPECT_EQ(b[307], 74);
  // A length byte of 255 exceeds the Size field's 50 bytes but exactly fills Name's 255, so only
  // Size is clamped.
  b[256] = 255;
  b[0] = 255;
  back = DecodeCloneRecord(b);
  EXPECT_EQ(back.Size.size(), 50u);
  EXPECT_EQ(back.Name.size(), 255u);
}

// Below 100000 KB the size is shown in KB, rounded up (1025 bytes gives "2 KB"). Above that it is
// shown in MB, rounded down: 1024000000 bytes is 1000000 KB, or 976.6 MB, shown as "976 MB". From
// 1048576 KB it is shown in GB.
TEST(DuplicateRecords, DisplaySize) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0, "0 KB"},
                                         {1, "1 KB"},
                                         {1024, "1 KB"},
                                         {1025, "2 KB"},
                                         {99999 * 1024, "99999 KB"},
                                         {100000 * 1024, "97 MB"},
                                         {102400000, "97 MB"},
                                         {1024000000, "976 MB"},
                                         {int64_t(1048575) * 1024, "1023 MB"},
                                         {int64_t(1048576) * 1024, "1 GB"},
                                         {int64_t(5) << 40, "5120 GB"}})
    EXPECT_EQ(DisplaySize(c.bytes), c.text) << c.bytes;
}

// Groups 0 (a, b, c) and 1 (d, e), as a scan would give them.
TScanResult TwoGroups(const TempDir& dir) {
  // The group fields are id, color, name, size and an empty md5, then the files; the entries take
  // ids 1 to 5 in this order.
  TScanResult s;
  auto file = [&](const std::string& rel, int64_t size) {
    std::string p = test::Put(dir, rel, std::string(size_t(size), 'x'));
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Device, inode and modification time come from stat, so the entries match the real files.
    return TScannedFile{p, uint64_t(st.st_dev), uint64_t(st.st_ino), size,
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  };
  s.groups.push_back({0, 1, "a.mp3", 1023, {}, {file("a/a.mp3", 1023), file("b/a.mp3", 1023), file("c/a.mp3", 1023)}});
  s.groups.push_back({1, 2, "d.ogg", 2046, {}, {file("a/d.ogg", 2046), file("e/d.ogg", 2046)}});
  return s;
}

// Shortens each chosen entry's path to its last seven characters, for example "b/a.mp3".
std::vector<std::string> Names(const TDuplicateLists& l, const std::vector<size_t>& idx) {
  std::vector<std::string> out;
  for (size_t i : idx) out.push_back(l.Entries()[i].path.substr(l.Entries()[i].path.size() - 7));
  return out;
}

TEST(DuplicateLists, EntriesNodesAndSelectionRules) {
  TempDir dir;
  TDuplicateLists lists;
  lists.SetFromScan(TwoGroups(dir));
  ASSERT_EQ(lists.Entries().size(), 5u);
  EXPECT_EQ(lists.Entries()[3].colorId, 2);
  EXPECT_EQ(lists.Entries()[4].id, 5);
  EXPECT_EQ(lists.Entries()[0].fileType, "MP3 File");
  ASSERT_EQ(lists.Nodes().size(), 2u);
  EXPECT_EQ(lists.Nodes()[0].name, "a.mp3");
  EXPECT_EQ(lists.Nodes()[0].size, "1 KB");
  EXPECT_EQ(lists.Nodes()[0].staticText, "(3 KB in 3 files.)");
  EXPECT_EQ(lists.TypeNames(), (std::vector<std::string>{"MP3 File", "OGG File"}));

  // "One in each group" picks each group's first entry, and "all but first" picks the rest.
  // Selecting by type also leaves each group's first entry out, so "MP3 File" gives b and c only.
  EXPECT_EQ(Names(lists, SelectOneInEachGroup(lists.Entries())), (std::vector<std::string>{"a/a.mp3", "a/d.ogg"}));
  EXPECT_EQ(Names(lists, SelectAllButFirstInEachGroup(lists.Entries())),
            (std::vector<std::string>{"b/a.mp3", "c/a.mp3", "e/d.ogg"}));
  EXPECT_EQ(Names(lists, SelectAllOfType(lists.Entries(), "OGG File")), (std::vector<std::string>{"e/d.ogg"}));
  EXPECT_EQ(Names(lists, SelectAllOfType(lists.Entries(), "MP3 File")), (std::vector<std::string>{"b/a.mp3", "c/a.mp3"}));

  const std::vector<bool> marked = {false, true, false, true, false};
  // JumpToMarked finds the next marked row after the start row, or the previous one when passed
  // false. A start of -1 begins before row 0, and no match gives -1 without wrapping.
  EXPECT_EQ(JumpToMarked(marked, 1, true), 3);
  EXPECT_EQ(JumpToMarked(marked, 3, true), -1);
  EXPECT_EQ(JumpToMarked(marked, 3, false), 1);
  EXPECT_EQ(JumpToMarked(marked, -1, true), 1);

  EXPECT_EQ(SelectTypeCaption("MP3 File", true), "Select all duplicates for type: MP3 File");
  EXPECT_EQ(RemoveFilesCaption(1), "Remove the selected\"1 file\" from the list (no files are deleted)");
  EXPECT_EQ(RemoveFilesCaption(3), "Remove the selected\"3 files\" from the list (no files are deleted)");
  EXPECT_EQ(RemoveGroupCaption("a.mp3"), "Remove group \"a.mp3\" from the list (no files are deleted)");
  EXPECT_EQ(SelectedStatus(2), "2 duplicates selected");
}

// Runs with and without removeOrphans; removing b and c (ids 2 and 3) leaves a alone in group 0.
TEST(DuplicateLists, HandledFilesLeaveTheListsAndOrphansFollow) {
  TempDir dir;
  for (bool orphans : {true, false}) {
    TDuplicateLists lists;
    lists.removeOrphans = orphans;
    lists.SetFromScan(TwoGroups(dir));
    lists.AddNameToUser("a.mp3", [](const std::string&) { return true; });
    lists.RemoveHandled({2, 3});  // b and c
    std::vector<std::string> left;
    for (const auto& e : lists.Entries()) left.push_back(e.path.substr(e.path.size() - 7));
    if (orphans) {
      EXPECT_EQ(left, (std::vector<std::string>{"a/d.ogg", "e/d.ogg"})) << "a is left alone and goes";
      EXPECT_TRUE(lists.UserGroups().empty());
      EXPECT_EQ(lists.Nodes().size(), 1u);
    } else {
      EXPECT_EQ(left, (std::vector<std::string>{"a/a.mp3", "a/d.ogg", "e/d.ogg"}));
      ASSERT_EQ(lists.UserGroups().size(), 1u);
      EXPECT_EQ(lists.UserGroups()[0].rows.size(), 1u);
      EXPECT_EQ(lists.Nodes()[0].staticText, "(1 KB in 1 files.)");
    }
    EXPECT_EQ(lists.FoldersList().size(), 2u);
  }
  // The last group going leaves no single entry behind.
  TDuplicateLists lists;
  lists.SetFromScan(TwoGroups(dir));
  // Removing ids 1, 2 and 5 leaves c and d each alone in their groups, and the list ends up empty.
  lists.RemoveHandled({1, 2, 5});
  EXPECT_TRUE(lists.Entries().empty());
}

// The count looks on disk at the folders of removed entries: e and b are both empty after the
// unlinks, and the new file in b leaves only one.
TEST(DuplicateLists, EmptyFoldersAreCountedForTheNextScan) {
  TempDir dir;
  TDuplicateLists lists;
  lists.SetFromScan(TwoGroups(dir));
  ::unlink((dir.path() / "e/d.ogg").c_str());  // as the action would
  ::unlink((dir.path() / "b/a.mp3").c_str());
  lists.RemoveHandled({2, 5});
  EXPECT_EQ(lists.EmptyFolderCount(), 2);
  test::Put(dir, "b/other", "x");
  EXPECT_EQ(lists.EmptyFolderCount(), 1);
}

TEST(DuplicateLists, UserGroups) {
  TempDir dir;
  TDuplicateLists lists;
  lists.SetFromScan(TwoGroups(dir));
  auto exists = [](const std::string& p) { return p.find("/b/") == std::string::npos; };
  // The exists callback treats every path under /b/ as gone, so the a.mp3 group gets rows only for
  // a and c.
  lists.AddNameToUser("a.mp3", exists);
  lists.AddNameToUser("a.mp3", exists);  // already listed: no second group
  lists.AddNameToUser("d.ogg", exists);
  ASSERT_EQ(lists.UserGroups().size(), 2u);
  EXPECT_EQ(lists.UserGroups()[0].rows.size(), 2u) << "a file that no longer exists gets no row";
  // The d.ogg footer adds 2046 bytes twice, 4092 bytes, which is shown as "4 KB".
  EXPECT_EQ(lists.UserGroupFooter(lists.UserGroups()[1]), "4 KB found in 2 duplicate files.");
  // The first rows of the two user groups are ids 1 (a/a.mp3) and 4 (a/d.ogg). Inverting checks 3
  // and 5 instead, and removing those leaves one row in each group, so both groups remain.
  lists.CheckFirstOfEachUserGroup();
  EXPECT_EQ(lists.CheckedIds(), (std::vector<int>{1, 4}));
  lists.InvertUserChecks();
  EXPECT_EQ(lists.CheckedCount(), 2);
  lists.RemoveCheckedUserRows();
  EXPECT_EQ(lists.UserGroups().size(), 2u);
  lists.RemoveUserGroup(0);
  ASSERT_EQ(lists.UserGroups().size(), 1u);
  EXPECT_EQ(lists.UserGroups()[0].name, "d.ogg");
  // With multipleGroups off, adding a name replaces the user groups, so only a.mp3 is listed.
  lists.multipleGroups = false;
  lists.AddNameToUser("a.mp3", exists);
  ASSERT_EQ(lists.UserGroups().size(), 1u);
  EXPECT_EQ(lists.UserGroups()[0].name, "a.mp3");
}

TEST(DuplicateLists, Filters) {
  TempDir dir;
  TDuplicateLists lists;
  lists.SetFromScan(TwoGroups(dir));
  TListFilter f;
  // ApplyListFilter returns whether it applied, the indices of matching entries, and a message
  // when it refuses.
  EXPECT_FALSE(ApplyListFilter(lists.Entries(), f).applied) << "no filter ticked does nothing";
  f.bySize = true;
  f.minKb = 1;
  f.maxKb = 1;
  auto r = ApplyListFilter(lists.Entries(), f);
  EXPECT_TRUE(r.applied);
  EXPECT_EQ(r.indices, (std::vector<size_t>{0, 1, 2})) << "1023 bytes pass, 2046 (2046 div 1023 = 2) do not";
  f = {};
  f.byType = true;
  f.type = "OGG File";
  EXPECT_EQ(ApplyListFilter(lists.Entries(), f).indices, (std::vector<size_t>{3, 4}));
  f = {};
  f.byDate = true;
  // LocalDayOf turns the first entry's modification time in nanoseconds into a local day number,
  // used here as both ends of the range.
  const int64_t today = LocalDayOf(lists.Entries()[0].mtimeNs);
  f.fromDay = today;
  f.toDay = today;
  EXPECT_EQ(ApplyListFilter(lists.Entries(), f).indices.size(), 5u) << "both days included";
  f.fromDay = today + 1;
  r = ApplyListFilter(lists.Entries(), f);
  // A From day after the To day is not applied, and the result carries a message for the user.
  EXPECT_FALSE(r.applied);
  EXPECT_EQ(r.message, "\"From\" date cannot be bigger than \"To\" date, please review dates to continue.");
}

TEST(DuplicateLists, ListFilesRoundTripAndHostileOnesAreRead) {
  TempDir dir;
  TDuplicateLists lists;
  TScanResult scan = TwoGroups(dir);
  // A path longer than a record holds is left out of the files and counted.
  const std::string longName = std::string(120, 'n') + "/" + std::string(120, 'n') + "/a.mp3";
  // The extra entry reuses a/a.mp3's identity under a 247-character relative path, which together
  // with the folder prefix overflows the 255-byte Name field.
  scan.groups[0].files.push_back(scan.groups[0].files[0]);
  scan.groups[0].files.back().path = (dir.path() / longName).string();
  lists.SetFromScan(scan);
  const std::string cln = (dir.path() / "sub/list.CLN").string(), clp = (dir.path() / "sub/list.CLP").string();
  int leftOut = 0;
  std::string error;
  // The sub folder does not exist beforehand, so this write has to create it along with both
  // files.
  ASSERT_TRUE(lists.WriteListFiles(cln, clp, true, &leftOut, &error)) << error;
  EXPECT_EQ(leftOut, 1);
  auto bytes = test::ReadFileBytes(cln);
  // Five records for the five files that fit, and one node record for each group.
  ASSERT_EQ(bytes.size(), 5 * kCloneRecordSize);
  EXPECT_EQ(test::ReadFileBytes(clp).size(), 2 * kNodeItemsSize);
  EXPECT_EQ(bytes[448], 0) << "a saved list keeps IDX_LISTB zero";

  // Hostile additions: a record naming a listed file again, one whose size no longer matches, one
  // naming a folder, one with no number for its size, one with an overlong length byte, a cut record.
  auto record = [](const std::string& name, const std::string& size) {
    TCloneRecord r;
    r.Name = name;
    r.Size = size;
    r.GroupID = 9;
    auto b = EncodeCloneRecord(r);
    return std::vector<uint8_t>(b.begin(), b.end());
  };
  const std::string a = (dir.path() / "a/a.mp3").string();
  for (auto extra : {record(a, "1023"), record(a, "1024"), record(dir.path().string(), "4096"), record(a, "1k"),
                     record(a, "+1023")}) {
    bytes.insert(bytes.end(), extra.begin(), extra.end());
  }
  auto overlong = record(a, "1023");
  overlong[256] = 255;
  bytes.insert(bytes.end(), overlong.begin(), overlong.end());
  // 100 bytes of 'A' end the file as a record cut short.
  bytes.insert(bytes.end(), 100, 0x41);
  test::WriteFileBytes(cln, bytes);
  ::unlink((dir.path() / "e/d.ogg").c_str());  // group 1 is left with one file

  TDuplicateLists back;
  // ReadListFiles returns how many entries it kept. Of the original five, e/d.ogg is gone and
  // a/d.ogg is then alone in group 1 and dropped. Every added record is refused, which leaves a, b
  // and c.
  EXPECT_EQ(back.ReadListFiles(cln), 3);
  ASSERT_EQ(back.Entries().size(), 3u);
  EXPECT_EQ(back.Entries()[0].path, a);
  // What is left forms a single group, numbered 0, with one node.
  EXPECT_EQ(back.Entries()[2].groupId, 0);
  EXPECT_EQ(back.Nodes().size(), 1u);
  // A missing file reads as zero entries.
  EXPECT_EQ(back.ReadListFiles((dir.path() / "missing").string()), 0);

  // A list that cannot be written keeps the old one.
  iofault::ScopedHook hook([](iofault::Op op) { return op == iofault::Op::Rename; });
  // With the rename failing, WriteListFiles returns false, and the .CLN on disk keeps the bytes
  // written above.
  EXPECT_FALSE(back.WriteListFiles(cln, clp, true, nullptr, &error));
  EXPECT_EQ(test::ReadFileBytes(cln), bytes);
}

}  // namespace
}  // namespace bexo::model::dups
