// Every write, fsync, rename, open, truncate and mode change a save performs is made to fail in turn:
// the save must report it and leave the file byte-identical, with no file left beside it.

#include <gtest/gtest.h>

#include <iostream>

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
    ASSERT_NE(ReadFileBytes(file), start) << c.label << ", " << what << ": the save changed nothing";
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
      EXPECT_NE(status, 0) << at << ": a failed save reported success";
      EXPECT_TRUE(ReadFileBytes(file) == start) << at << ": the file changed";
      EXPECT_EQ(OtherEntries(dir, name), std::vector<std::string>{}) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, InjectedFaults, ::testing::ValuesIn(SafetyCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace bexo::test
