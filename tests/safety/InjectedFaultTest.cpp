// Every write, fsync, rename, open, truncate and mode change a save performs is made to fail in turn:
// the save must report it and leave the file byte-identical, with no file left beside it. (A failed
// sync of the whole file system at the end of a batch is the exception: each file is then synced on
// its own, and the save stands when that succeeds.)

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "cli/Loading.h"
#include "cli/Saving.h"

#include "core/IoFault.h"
#include "safety/SafetyCases.h"

namespace bexo::test {
namespace {

const char* OpName(iofault::Op op) {
  switch (op) {
    case iofault::Op::Open: return "open";
    case iofault::Op::Write: return "write";
    case iofault::Op::Fsync: return "fsync";
    case iofault::Op::Rename: return "rename";
    case iofault::Op::Truncate: return "truncate";
    case iofault::Op::Chmod: return "chmod";
    case iofault::Op::SyncFs: return "syncfs";
  }
  return "?";
}

class InjectedFaults : public ::testing::TestWithParam<TSafetyCase> {};

TEST_P(InjectedFaults, EveryFailingOperationLeavesTheFileAsItWas) {
  const TSafetyCase& c = GetParam();
  TempDir dir;
  const std::vector<uint8_t> start = StartingImage(c, dir);
  const std::string name = "song" + std::filesystem::path(c.corpusFile).extension().string();
  const auto file = dir / name;

  for (int step : {0, 1}) {
    const char* what = step == 0 ? "short title" : "long value";
    // A clean save, counting the operations it performs.
    WriteFileBytes(file, start);
    unsigned long inode = InodeOf(file);
    std::vector<iofault::Op> ops;
    int status;
    {
      iofault::ScopedHook hook([&](iofault::Op op) {
        ops.push_back(op);
        return false;
      });
      status = SaveStep(c, step, file);
    }
    ASSERT_EQ(status, 0) << c.label << ", " << what;
    const std::vector<uint8_t> saved = ReadFileBytes(file);
    ASSERT_NE(saved, start) << c.label << ", " << what << ": the save changed nothing";
    bool inPlace = InodeOf(file) == inode;
    std::cout << "[ faults   ] " << c.label << ", " << what << ": " << (inPlace ? "in place" : "rewrite") << ", "
              << ops.size() << " operations\n";

    for (size_t k = 1; k <= ops.size(); ++k) {
      WriteFileBytes(file, start);
      size_t seen = 0;
      {
        iofault::ScopedHook hook([&](iofault::Op) { return ++seen == k; });
        status = SaveStep(c, step, file);
      }
      std::string at = std::string(c.label) + ", " + what + ", failing operation " + std::to_string(k) + " (" +
                       OpName(ops[k - 1]) + ")";
      if (ops[k - 1] == iofault::Op::SyncFs) {
        // The batch's file-system sync failed: each file is then synced on its own, which succeeds.
        EXPECT_EQ(status, 0) << at << ": the save failed although its file's own sync succeeded";
        EXPECT_TRUE(ReadFileBytes(file) == saved) << at << ": the file is not the saved one";
      } else {
        EXPECT_NE(status, 0) << at << ": a failed save reported success";
        EXPECT_TRUE(ReadFileBytes(file) == start) << at << ": the file changed";
      }
      EXPECT_EQ(OtherEntries(dir, name), std::vector<std::string>{}) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, InjectedFaults, ::testing::ValuesIn(SafetyCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace bexo::test

namespace bexo::test {
namespace {

// A file carrying several tags is saved tag by tag, each write its own replacement, and a failure in
// one write does not stop the others. So a failure is reported and the file is the old one with some
// of the tags written whole: never a tag half written. (The faults start after loading: a tag that
// cannot be read is left out of the save on purpose.)
TEST(InjectedFaultsAcrossTags, AFailureLeavesEveryTagWholeOldOrWholeNew) {
  TempDir dir;
  const std::string name = "three-tags.mp3";
  const auto file = dir / name;
  dir.CopyFromCorpus("p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", name);
  ASSERT_EQ(RunCli({"edit", "--set", "TITLE=Safe B", file.string()}).status, 0);
  const auto start = ReadFileBytes(file);

  // The file after writing each subset of the three tags, in the order the automatic save writes them.
  const char* tags[] = {"ape", "id3v1", "id3v2"};
  std::vector<std::vector<uint8_t>> states;
  for (int subset = 0; subset < 8; ++subset) {
    WriteFileBytes(file, start);
    for (int t = 0; t < 3; ++t)
      if (subset & (1 << t))
        ASSERT_EQ(RunCli({"edit", "--tag", tags[t], "--set", "TITLE=Safe A", file.string()}).status, 0) << tags[t];
    states.push_back(ReadFileBytes(file));
  }
  // As `bexo-tag edit --set TITLE=Safe A` does it, with `hook` in place for the save only.
  auto save = [&](iofault::Hook hook) {
    WriteFileBytes(file, start);
    TTags tags;
    EXPECT_EQ(cli::LoadForReading(tags, file.string()), 0);
    tags.SetTag("TITLE", "Safe A");
    std::ostringstream out, err;
    cli::TContext ctx{out, err};
    iofault::ScopedHook scoped(std::move(hook));
    return cli::SaveAndReport(tags, file.string(), cli::TSaveOptions{}, ctx);
  };
  size_t count = 0;
  ASSERT_EQ(save([&](iofault::Op) { return ++count, false; }), 0);
  ASSERT_TRUE(ReadFileBytes(file) == states.back()) << "the automatic save writes APEv2, ID3v1, ID3v2 in turn";

  for (size_t k = 1; k <= count; ++k) {
    size_t seen = 0;
    int status = save([&](iofault::Op) { return ++seen == k; });
    auto now = ReadFileBytes(file);
    // Some opens only look at the file (its kind, for instance); a save that does without them
    // succeeds whole.
    if (status == 0) {
      EXPECT_TRUE(now == states.back()) << "failing operation " << k << ": success, but not every tag written";
    } else {
      EXPECT_TRUE(std::find(states.begin(), states.end() - 1, now) != states.end() - 1)
          << "failing operation " << k << ": a tag is neither the old one nor the new one";
    }
    EXPECT_EQ(OtherEntries(dir, name), std::vector<std::string>{}) << "failing operation " << k;
  }
}

}  // namespace
}  // namespace bexo::test
