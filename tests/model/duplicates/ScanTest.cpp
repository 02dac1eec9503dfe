/*
 * Runs ScanForDuplicates on small trees built in temporary folders and compares the groups, counts
 * and skip reports it returns. Files are grouped when their names match exactly and their sizes
 * are equal; modification time and content are optional further keys. Groups come out in a fixed
 * order, numbered from 0, with alternating colors. Other tests cover hard and symbolic links,
 * overlapping roots, unreadable files and folders, filters and size limits. One test raises a
 * cancel from a second thread through the shared progress object, whose atomic counters are read
 * both during and after the scan.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "Fixtures.h"
#include "core/IoFault.h"

namespace bexo::test {
namespace {

using model::dups::TContentKey;
using model::dups::TDuplicateKeys;
using Grouping = std::vector<std::vector<std::string>>;

// Builds keys with only the content comparison set; name and size still take part in every case
// here.
TDuplicateKeys Content(TContentKey k) {
  TDuplicateKeys keys;
  keys.content = k;
  return keys;
}

TEST(DuplicateScan, GroupsAreFilesEqualInNameSizeAndEveryChosenKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    TDuplicateKeys keys;
    Grouping expected;
  };
  const std::string x100(100, 'x'), y100(100, 'y'), x200(200, 'x');
  // Expected groups are listed in output order, by name and then by size, so y at 100 bytes comes
  // before y at 200, and both come before z.
  const std::vector<Case> cases = {
      {"same name and size", {{"a/song.mp3", x100}, {"b/song.mp3", x100}}, {}, {{"a/song.mp3", "b/song.mp3"}}},
      {"names compare exactly", {{"a/song.mp3", x100}, {"b/Song.mp3", x100}}, {}, {}},
      {"sizes differ", {{"a/song.mp3", x100}, {"b/song.mp3", x200}}, {}, {}},
      {"100, 100, 200", {{"a/s.mp3", x100}, {"b/s.mp3", x100}, {"c/s.mp3", x200}}, {}, {{"a/s.mp3", "b/s.mp3"}}},
      {"contents ignored", {{"a/s.mp3", x100}, {"b/s.mp3", y100}}, {}, {{"a/s.mp3", "b/s.mp3"}}},
      {"md5 tells contents apart", {{"a/s.mp3", x100}, {"b/s.mp3", y100}}, Content(TContentKey::Md5), {}},
      {"bytes tell contents apart", {{"a/s.mp3", x100}, {"b/s.mp3", y100}}, Content(TContentKey::Bytes), {}},
      // A run of equal name and size holding two contents is two groups, never one.
      {"two contents, md5",
       {{"a/s.mp3", x100}, {"b/s.mp3", y100}, {"c/s.mp3", x100}, {"d/s.mp3", y100}},
       Content(TContentKey::Md5),
       {{"a/s.mp3", "c/s.mp3"}, {"b/s.mp3", "d/s.mp3"}}},
      {"two contents, bytes",
       {{"d/s.mp3", y100}, {"c/s.mp3", x100}, {"b/s.mp3", y100}, {"a/s.mp3", x100}},
       Content(TContentKey::Bytes),
       {{"a/s.mp3", "c/s.mp3"}, {"b/s.mp3", "d/s.mp3"}}},
      {"groups by name, then size", {{"b/z", x100}, {"a/z", x100}, {"a/y", x200}, {"b/y", x200}, {"c/y", x100}, {"d/y", x100}},
       {}, {{"c/y", "d/y"}, {"a/y", "b/y"}, {"a/z", "b/z"}}},
  };
  // Each case gets its own folder, so files from earlier cases cannot join later groups.
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [rel, bytes] : c.files) Put(dir, rel, bytes);
    auto scan = ScanAll({dir.path().string()}, c.keys);
    EXPECT_EQ(Groups(scan, dir.path()), c.expected) << c.what;
    // Group ids count from 0 in output order, and colors alternate 1, 2, 1 and so on.
    for (size_t i = 0; i < scan.groups.size(); ++i) {
      EXPECT_EQ(scan.groups[i].id, int(i)) << c.what;
      EXPECT_EQ(scan.groups[i].color, 1 + int(i) % 2) << c.what;
    }
    EXPECT_TRUE(scan.skipped.empty()) << c.what;
  }
}

TEST(DuplicateScan, LookAlikesDifferingInTheLastByteAreTold) {
  TempDir dir;
  // Larger than a read block, so the difference sits in a later block than the first.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  // A pattern of period 251 makes neighbouring bytes differ, so only the flipped final byte
  // separates c from a and b.
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 131 % 251);
  std::string other = body;
  other.back() ^= 1;
  Put(dir, "a/track.flac", body);
  Put(dir, "b/track.flac", body);
  Put(dir, "c/track.flac", other);
  for (auto k : {TContentKey::Md5, TContentKey::Bytes}) {
    model::dups::TScanProgress progress;
    model::dups::TScanRequest r;
    r.roots = {dir.path().string()};
    r.keys.content = k;
    auto scan = model::dups::ScanForDuplicates(r, &progress);
    EXPECT_EQ(Groups(scan, dir.path()), (Grouping{{"a/track.flac", "b/track.flac"}}));
    // Every candidate is opened once and read once.
    EXPECT_EQ(progress.filesOpened.load(), 3);
    EXPECT_EQ(progress.bytesRead.load(), 3 * int64_t(body.size()));
    if (k == TContentKey::Md5) {
      // The group's md5 is 32 characters, the hexadecimal form of a 128-bit digest.
      EXPECT_EQ(scan.groups[0].md5.size(), 32u);
    }
  }
}

TEST(DuplicateScan, EachFileOnceUnderItsSmallestPathAndLinksNeverFollowed) {
  TempDir dir;
  const std::string a = Put(dir, "m/b/song.mp3", "same bytes");
  Put(dir, "m/c/song.mp3", "same bytes");
  // Hard links are the same file: listed once, under the smallest of its paths.
  fs::create_directories(dir.path() / "m/a");
  fs::create_directories(dir.path() / "m/z");
  ASSERT_EQ(::link(a.c_str(), (dir.path() / "m/z/song.mp3").c_str()), 0);
  ASSERT_EQ(::link(a.c_str(), (dir.path() / "m/a/song.mp3").c_str()), 0);
  // Symbolic links to a file and to a folder are not followed.
  fs::create_directories(dir.path() / "m/d");
  fs::create_symlink(dir.path() / "m/c/song.mp3", dir.path() / "m/d/song.mp3");
  fs::create_directory_symlink(dir.path() / "m/c", dir.path() / "m/f");
  // A FIFO of a listed name is never opened.
  fs::create_directories(dir.path() / "m/g");
  ASSERT_EQ(::mkfifo((dir.path() / "m/g/song.mp3").c_str(), 0600), 0);

  // Overlapping roots: the tree, a folder inside it and the tree again by another spelling.
  const std::string root = (dir.path() / "m").string();
  for (auto k : {TContentKey::None, TContentKey::Md5, TContentKey::Bytes}) {
    // There are four roots: m, m/c, m spelled "m/./", and the symlink m/f, which points at m/c;
    // only two distinct roots remain.
    auto scan = ScanAll({root, root + "/c", root + "/./", (dir.path() / "m/f").string()}, Content(k));
    // The hard-linked file is listed as m/a/song.mp3, the smallest of its m/a, m/b and m/z paths.
    EXPECT_EQ(Groups(scan, dir.path()), (Grouping{{"m/a/song.mp3", "m/c/song.mp3"}})) << int(k);
    // Scanned counts file identities: m/a, m/b and m/z share one inode, and m/c is the other,
    // while the symlink and the FIFO add nothing.
    EXPECT_EQ(scan.scanned, 2) << "m/a, m/b and m/z hold the same file";
    EXPECT_EQ(scan.roots.size(), 2u) << "m/f is m/c";
    EXPECT_TRUE(scan.skipped.empty());
  }
}

TEST(DuplicateScan, AFileThatCannotBeReadMatchesNothingAndIsReported) {
  TempDir dir;
  for (const char* d : {"a", "b", "c"}) Put(dir, std::string(d) + "/s.wav", "identical");
  for (auto k : {TContentKey::Md5, TContentKey::Bytes}) {
    // The first file opened (a/s.wav, in path order on one thread) cannot be.
    int opens = 0;
    // The hook makes only the first Open fail, by counting calls; with one thread that call is for
    // a/s.wav.
    iofault::ScopedHook hook([&opens](iofault::Op op) { return op == iofault::Op::Open && opens++ == 0; });
    auto scan = ScanAll({dir.path().string()}, Content(k), 1);
    EXPECT_EQ(Groups(scan, dir.path()), (Grouping{{"b/s.wav", "c/s.wav"}})) << int(k);
    ASSERT_EQ(scan.skipped.size(), 1u);
    // The unopened file is reported as kResultNotOpened in skipped, and the other two still form a
    // group.
    EXPECT_EQ(scan.skipped[0].result, model::dups::kResultNotOpened);
    EXPECT_NE(scan.skipped[0].path.find("a/s.wav"), std::string::npos);
  }
  // Without a content key nothing is read, so nothing can fail.
  iofault::ScopedHook all([](iofault::Op) { return true; });
  // Even with every I/O operation failing, the scan still finds the a, b, c group, so the default
  // keys read no contents.
  EXPECT_EQ(ScanAll({dir.path().string()}).groups.size(), 1u);
}

TEST(DuplicateScan, AnUnreadableFolderIsReportedAndTheScanGoesOn) {
  if (::geteuid() == 0) {
    // As root no folder is unreadable by its mode; a vanished root shows the same report.
    TempDir dir;
    Put(dir, "a/s.mp3", "x");
    Put(dir, "b/s.mp3", "x");
    auto scan = ScanAll({(dir.path() / "gone").string(), dir.path().string()});
    EXPECT_EQ(scan.groups.size(), 1u);
    ASSERT_EQ(scan.skipped.size(), 1u);
    EXPECT_EQ(scan.skipped[0].result, model::dups::kResultNotOpened);
    return;
  }
  TempDir dir;
  Put(dir, "a/s.mp3", "x");
  Put(dir, "b/s.mp3", "x");
  Put(dir, "locked/s.mp3", "x");
  // Removing all permissions makes locked unreadable; they are restored right after the scan so
  // that TempDir can delete the tree.
  fs::permissions(dir.path() / "locked", fs::perms::none);
  auto scan = ScanAll({dir.path().string()});
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
  EXPECT_EQ(Groups(scan, dir.path()), (Grouping{{"a/s.mp3", "b/s.mp3"}}));
  // The one skip is the locked folder, and its s.mp3 does not join the group.
  ASSERT_EQ(scan.skipped.size(), 1u);
}

TEST(DuplicateScan, DateKeys) {
  using model::dups::MtimeHigh;
  using model::dups::MtimeMillis;
  // Two times 100 ns apart on either side of a step of the upper 32 bits of the 100 ns count since
  // 1601, and a third 400 seconds later with the same upper bits as the second.
  const int64_t k = 30800001;  // upper word: 2^32 ticks (about 429 s) per step, so a time in 2014
  // ticks is the upper-word step count less a fixed offset, so that multiplying by 100 gives
  // nanoseconds that MtimeHigh maps back onto the step.
  const int64_t ticks = (k << 32) - 116444736000000000LL;
  const int64_t before = (ticks - 1) * 100, at = ticks * 100, later = at + 400 * int64_t(1000000000);
  ASSERT_NE(MtimeHigh(before), MtimeHigh(at));
  ASSERT_EQ(MtimeHigh(at), MtimeHigh(later));
  ASSERT_EQ(MtimeMillis(before), MtimeMillis(at)) << "the step falls inside one millisecond";

  TempDir dir;
  SetMtime(Put(dir, "a/s.mp3", "x"), before);
  SetMtime(Put(dir, "b/s.mp3", "x"), at);
  SetMtime(Put(dir, "c/s.mp3", "x"), later);
  TDuplicateKeys hi;
  hi.mtimeHi = true;
  TDuplicateKeys ms;
  ms.mtime = true;
  TDuplicateKeys both = hi;
  both.mtime = true;
  // mtimeHi separates a from b but joins b and c, while mtime in milliseconds joins a and b but
  // not c. With both keys, no pair is equal on all of them.
  EXPECT_EQ(Groups(ScanAll({dir.path().string()}, hi), dir.path()), (Grouping{{"b/s.mp3", "c/s.mp3"}}));
  EXPECT_EQ(Groups(ScanAll({dir.path().string()}, ms), dir.path()), (Grouping{{"a/s.mp3", "b/s.mp3"}}));
  EXPECT_EQ(Groups(ScanAll({dir.path().string()}, both), dir.path()), Grouping{});
}

TEST(DuplicateScan, FiltersHiddenReadOnlyDepthAndNeverWalkedFolders) {
  TempDir dir;
  // Of the 13 files, .Trash-0/s.mp3 is not scanned by default. .hid/s.mp3, A/.s.mp3 and ro/.s.mp3
  // are hidden, and ro/s.mp3 alone is made read-only.
  for (const char* rel : {"s.mp3", "A/s.mp3", "A/B/s.mp3", "A/B/C/s.mp3", ".hid/s.mp3", "A/.s.mp3", "ro/s.mp3", "ro/.s.mp3",
                          "A/s.MP3x", "A/S.OGG", "B/S.OGG", "vault/s.mp3", ".Trash-0/s.mp3"})
    Put(dir, rel, "x");
  fs::permissions(dir.path() / "ro/s.mp3", fs::perms::owner_read);
  const std::string root = dir.path().string();
  auto count = [&](model::dups::TScanFilter f, std::vector<std::string> neverWalk = {}) {
    model::dups::TScanRequest r;
    r.roots = {root};
    r.filter = std::move(f);
    r.neverWalk = std::move(neverWalk);
    return model::dups::ScanForDuplicates(r).scanned;
  };
  model::dups::TScanFilter f;
  EXPECT_EQ(count(f), 12) << "everything but the top-level trash";
  // neverWalk keeps the scan out of the vault folder, which removes vault/s.mp3.
  EXPECT_EQ(count(f, {root + "/vault"}), 11);
  f.ignoreHidden = true;
  EXPECT_EQ(count(f), 9) << ".hid is not entered; .s.mp3 files are skipped";
  f.ignoreReadOnly = true;
  EXPECT_EQ(count(f), 8);
  f = {};
  f.masks = {"*.mp3", "*.ogg"};
  EXPECT_EQ(count(f), 11) << "masks compare letters without case; s.MP3x does not match";
  f.masks = {"*.*"};
  EXPECT_EQ(count(f), 12);
  f = {};
  f.recurse = false;
  // Without recursion, only the root's own s.mp3 is scanned.
  EXPECT_EQ(count(f), 1);
  f.recurse = true;
  f.depth = 1;
  // Depth 1 drops A/B/s.mp3 and A/B/C/s.mp3, and depth 2 drops only A/B/C/s.mp3.
  EXPECT_EQ(count(f), 10) << "files at most one folder below the root";
  f.depth = 2;
  EXPECT_EQ(count(f), 11);
}

TEST(DuplicateScan, SizeLimitsAreInclusive) {
  TempDir dir;
  for (int n : {99, 100, 200, 201}) Put(dir, "f" + std::to_string(n), std::string(size_t(n), 'x'));
  model::dups::TScanRequest r;
  r.roots = {dir.path().string()};
  // The limits are switched on through the kinds bits together with fkMask; of the 99, 100, 200
  // and 201-byte files, only 100 and 200 pass.
  r.filter.kinds = model::dups::fkMask | model::dups::fkMinSize | model::dups::fkMaxSize;
  r.filter.minSize = 100;
  r.filter.maxSize = 200;
  EXPECT_EQ(model::dups::ScanForDuplicates(r).scanned, 2);
}

TEST(DuplicateScan, CancelStopsInsideALargeFile) {
  TempDir dir;
  // Two sparse look-alikes of 512 MiB: reading them whole would take far longer than the cancel.
  for (const char* d : {"a", "b"}) {
    fs::create_directories(dir.path() / d);
    fs::path p = dir.path() / d / "big.bin";
    WriteFileBytes(p, {});
    fs::resize_file(p, int64_t(512) << 20);
  }
  for (auto k : {TContentKey::Md5, TContentKey::Bytes}) {
    model::dups::TScanProgress progress;
    // The canceller waits for the first bytes to be read, then raises cancel; the scan must return
    // with cancelled set and no groups.
    std::thread canceller([&progress] {
      // The phase check lets the thread leave even if the scan ends without reading, so join
      // cannot hang.
      while (progress.bytesRead.load() == 0 && progress.phase.load() != int(model::dups::TScanPhase::Done))
        std::this_thread::yield();
      progress.cancel = true;
    });
    model::dups::TScanRequest r;
    r.roots = {dir.path().string()};
    r.keys.content = k;
    auto scan = model::dups::ScanForDuplicates(r, &progress);
    canceller.join();
    EXPECT_TRUE(scan.cancelled);
    EXPECT_TRUE(scan.groups.empty());
    EXPECT_LT(progress.bytesRead.load(), int64_t(1024) << 20) << "the reading stopped before the ends";
  }
}

}  // namespace
}  // namespace bexo::test
