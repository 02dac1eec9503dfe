#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/IoFault.h"
#include "core/SafeReplace.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(SafeReplace, BuildsTheNewFileFromPiecesAndKeepsTheMode) {
  TempDir dir;
  auto file = dir / "song.mp3";
  WriteFileBytes(file, Bytes("HEADaudioTAIL"));
  ::chmod(file.c_str(), 0640);
  auto inodeBefore = fs::status(file).permissions();
  std::vector<TPiece> pieces = {TPiece::Bytes(Bytes("NEWHEAD")), TPiece::Range(4, 5), TPiece::Bytes(Bytes("!"))};
  ASSERT_EQ(ReplaceFile(file.string(), pieces), TReplaceResult::Ok);
  EXPECT_EQ(ReadFileBytes(file), Bytes("NEWHEADaudio!"));
  EXPECT_EQ(fs::status(file).permissions(), inodeBefore);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mp3"});
}

TEST(SafeReplace, FollowsASymbolicLinkAndKeepsTheLink) {
  TempDir dir;
  auto target = dir / "real.flac";
  auto link = dir / "link.flac";
  WriteFileBytes(target, Bytes("old"));
  fs::create_symlink(target, link);
  ASSERT_EQ(ReplaceFile(link.string(), {TPiece::Bytes(Bytes("new"))}), TReplaceResult::Ok);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(target), Bytes("new"));
}

// Every failure the replacement can meet leaves the original byte-identical and no temporary file.
TEST(SafeReplace, InjectedFailuresLeaveTheOriginalUntouched) {
  struct Case {
    const char* what;
    iofault::Op op;
    int failOnCall;  // 1-based count of that operation
  } cases[] = {
      {"first write", iofault::Op::Write, 1},
      {"a write half-way", iofault::Op::Write, 3},
      {"fsync of the new file", iofault::Op::Fsync, 1},
      {"mode copy", iofault::Op::Chmod, 1},
      {"rename", iofault::Op::Rename, 1},
      {"temporary file creation", iofault::Op::Open, 2},
  };
  std::vector<uint8_t> original(3 * 1024 * 1024);
  for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 7);
  for (const auto& c : cases) {
    TempDir dir;
    auto file = dir / "a.wav";
    WriteFileBytes(file, original);
    int calls = 0;
    TReplaceResult r;
    {
      iofault::ScopedHook hook([&](iofault::Op op) { return op == c.op && ++calls == c.failOnCall; });
      auto rep = TSafeReplace::Begin(file.string(), r);
      if (rep) {
        // Three separate large pieces so that several writes reach the file.
        bool ok = rep->CopyRange(0, 1024 * 1024) && rep->Write(std::vector<uint8_t>(1024 * 1024, 1)) &&
                  rep->CopyRange(1024 * 1024, 2 * 1024 * 1024);
        r = ok ? rep->Commit() : TReplaceResult::WriteFailed;
      }
    }
    EXPECT_NE(r, TReplaceResult::Ok) << c.what;
    EXPECT_EQ(ReadFileBytes(file), original) << c.what;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.wav"}) << c.what;
  }
}

TEST(SafeReplace, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  EXPECT_EQ(ReplaceFile((dir / "missing.mp3").string(), {}), TReplaceResult::NotFound);
  EXPECT_FALSE(fs::exists(dir / "missing.mp3"));
  fs::create_directory(dir / "folder.mp3");
  EXPECT_EQ(ReplaceFile((dir / "folder.mp3").string(), {}), TReplaceResult::NotRegular);
  auto fifo = dir / "pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReplaceFile(fifo.string(), {}), TReplaceResult::NotRegular);  // must not block
  EXPECT_EQ(dir.Entries().size(), 2u);
}

TEST(SafeReplace, AFileHeldExclusivelyIsBusy) {
  TempDir dir;
  auto file = dir / "held.ogg";
  WriteFileBytes(file, Bytes("data"));
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(ReplaceFile(file.string(), {TPiece::Bytes(Bytes("x"))}), TReplaceResult::Busy);
  ::close(fd);
  EXPECT_EQ(ReadFileBytes(file), Bytes("data"));
}

TEST(SafeReplace, ARangeOutsideTheOriginalFails) {
  TempDir dir;
  auto file = dir / "short.mp3";
  WriteFileBytes(file, Bytes("12345"));
  EXPECT_EQ(ReplaceFile(file.string(), {TPiece::Range(3, 10)}), TReplaceResult::WriteFailed);
  EXPECT_EQ(ReadFileBytes(file), Bytes("12345"));
  EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(WriteInPlace, PatchesOnlyInsideTheFile) {
  TempDir dir;
  auto file = dir / "p.mp3";
  WriteFileBytes(file, Bytes("abcdef"));
  ASSERT_EQ(WriteInPlace(file.string(), {{2, Bytes("XY")}}), TReplaceResult::Ok);
  EXPECT_EQ(ReadFileBytes(file), Bytes("abXYef"));
  // A patch reaching past the end is refused before anything is written.
  EXPECT_EQ(WriteInPlace(file.string(), {{0, Bytes("Z")}, {5, Bytes("QQ")}}), TReplaceResult::WriteFailed);
  EXPECT_EQ(ReadFileBytes(file), Bytes("abXYef"));
  // A failed fsync is reported and the old bytes go back.
  int fsyncs = 0;
  iofault::ScopedHook hook([&](iofault::Op op) { return op == iofault::Op::Fsync && ++fsyncs == 1; });
  EXPECT_EQ(WriteInPlace(file.string(), {{0, Bytes("Q")}}), TReplaceResult::WriteFailed);
  EXPECT_EQ(ReadFileBytes(file), Bytes("abXYef"));
}

// Only what one write within one page can carry is made in place; patches in different pages or across
// a page boundary rebuild the file, since a crash between or inside them would leave it half old, half
// new.
TEST(WriteInPlace, WritesInPlaceOnlyWhatLandsWhole) {
  TempDir dir;
  auto file = dir / "p.flac";
  std::vector<uint8_t> original(3 * 4096);
  for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 13);
  struct Case {
    const char* what;
    std::vector<TPatch> patches;
    bool inPlace;
  } cases[] = {
      {"one patch inside a page", {{100, Bytes("one")}}, true},
      {"two patches in one page, joined into one write", {{100, Bytes("one")}, {200, Bytes("two")}}, true},
      {"overlapping patches in one page", {{100, Bytes("aaaa")}, {102, Bytes("bb")}}, true},
      {"one patch across a page boundary", {{4090, Bytes("crossing")}}, false},
      {"patches in two pages", {{10, Bytes("x")}, {5000, Bytes("y")}}, false},
  };
  // A rebuilt tag that crosses a page boundary but differs only within one page.
  TPatch rebuilt{4000, std::vector<uint8_t>(original.begin() + 4000, original.begin() + 4200)};
  std::fill(rebuilt.bytes.begin() + 150, rebuilt.bytes.end(), uint8_t('z'));
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({"a long patch whose changes lie in one page", {rebuilt}, true});
  for (const auto& c : all) {
    WriteFileBytes(file, original);
    struct stat before {};
    ::stat(file.c_str(), &before);
    ASSERT_EQ(WriteInPlace(file.string(), c.patches), TReplaceResult::Ok) << c.what;
    std::vector<uint8_t> expected = original;
    for (const auto& p : c.patches) std::copy(p.bytes.begin(), p.bytes.end(), expected.begin() + p.offset);
    EXPECT_EQ(ReadFileBytes(file), expected) << c.what;
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.what;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"p.flac"}) << c.what;
  }
}

// After the rename, a failed folder sync cannot promise the new file will last: the save reports the
// failure and the original is back under its name.
TEST(SafeReplace, AFailedFolderSyncPutsTheOriginalBack) {
  TempDir dir;
  auto file = dir / "s.ogg";
  WriteFileBytes(file, Bytes("old bytes"));
  int fsyncs = 0;
  iofault::ScopedHook hook([&](iofault::Op op) { return op == iofault::Op::Fsync && ++fsyncs == 2; });
  EXPECT_EQ(ReplaceFile(file.string(), {TPiece::Bytes(Bytes("new"))}), TReplaceResult::WriteFailed);
  EXPECT_EQ(fsyncs, 2);
  EXPECT_EQ(ReadFileBytes(file), Bytes("old bytes"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"s.ogg"});
}

// In a batch, writes in place wait for one sync at the end: each file shows its new bytes at once,
// the same file can be written again (its lock is the batch's), a rewrite of a file with a pending
// write goes through, and when the sync fails every pending file gets its old bytes back and is listed.
TEST(SyncBatch, WritesInPlaceBecomeDurableTogetherOrAreUndone) {
  TempDir dir;
  std::vector<fs::path> files;
  for (const char* name : {"a.mp3", "b.flac", "c.m4a"}) {
    files.push_back(dir / name);
    WriteFileBytes(files.back(), Bytes("0123456789"));
  }
  for (bool failing : {false, true}) {
    for (const auto& f : files) WriteFileBytes(f, Bytes("0123456789"));
    int fsyncs = 0;
    iofault::ScopedHook hook([&](iofault::Op op) {
      if (op == iofault::Op::SyncFs) return failing;
      return op == iofault::Op::Fsync && (++fsyncs, failing);
    });
    TSyncBatch batch;
    EXPECT_EQ(TSyncBatch::Current(), &batch);
    ASSERT_EQ(WriteInPlace(files[0].string(), {{1, Bytes("AB")}}), TReplaceResult::Ok);
    ASSERT_EQ(WriteInPlace(files[0].string(), {{6, Bytes("CD")}}), TReplaceResult::Ok);  // same file again
    ASSERT_EQ(WriteInPlace(files[1].string(), {{0, Bytes("X")}}), TReplaceResult::Ok);
    EXPECT_EQ(ReadFileBytes(files[0]), Bytes("0AB345CD89"));
    EXPECT_EQ(fsyncs, 0) << "nothing synced before the batch is";
    // A rewrite of a file with a pending write syncs that write first; the new file then waits for
    // the batch, which makes it durable and renames it.
    ASSERT_EQ(WriteInPlace(files[2].string(), {{2, Bytes("Y")}}), TReplaceResult::Ok);
    EXPECT_EQ(ReplaceFile(files[2].string(), {TPiece::Bytes(Bytes("rewritten"))}), TReplaceResult::Ok);
    EXPECT_EQ(ReadFileBytes(files[2]), failing ? Bytes("0123456789") : Bytes("01Y3456789"));

    EXPECT_EQ(batch.Sync(), !failing);
    std::vector<std::string> failed;
    for (const auto& f : batch.Failures()) failed.push_back(fs::path(f.path).filename().string());
    std::sort(failed.begin(), failed.end());
    if (failing) {
      EXPECT_EQ(failed, (std::vector<std::string>{"a.mp3", "b.flac", "c.m4a"}));
      for (const auto& f : files) EXPECT_EQ(ReadFileBytes(f), Bytes("0123456789")) << f;
    } else {
      EXPECT_TRUE(failed.empty());
      EXPECT_EQ(ReadFileBytes(files[0]), Bytes("0AB345CD89"));
      EXPECT_EQ(ReadFileBytes(files[1]), Bytes("X123456789"));
      EXPECT_EQ(ReadFileBytes(files[2]), Bytes("rewritten"));
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.mp3", "b.flac", "c.m4a"}));
  }
  EXPECT_EQ(TSyncBatch::Current(), nullptr);
}

}  // namespace
}  // namespace bexo
