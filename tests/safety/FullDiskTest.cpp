// A save on a full file system: the file sits on a small tmpfs with no room for a second copy of it.
// A save that needs a new file must report a write error (7) and leave the file byte-identical; one
// that fits the tag's place must succeed as it does with room. Mounting needs root in a private mount namespace; where that is not
// allowed, a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) makes the same writes fail.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>

#include "safety/SafetyCases.h"

namespace bexo::test {
namespace {

namespace fs = std::filesystem;

enum class TLimit : int { None, Tmpfs, FileSizeLimit };

struct TFullDiskResult {
  TLimit limit = TLimit::None;
  int status = -1;
  bool unchanged = false;
  bool equalsCleanSave = false;
  int otherEntries = 0;
  char note[200] = {};
};

// In a child process: puts the file where it cannot grow, saves, and reports.
TFullDiskResult SaveWithoutRoom(const TSafetyCase& c, int step, const fs::path& folder, const std::string& name,
                                const std::vector<uint8_t>& start, const std::vector<uint8_t>& clean) {
  TFullDiskResult r;
  fs::create_directories(folder);
  bool tmpfs = std::getenv("BEXO_SAFETY_NO_TMPFS") == nullptr && ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (tmpfs) {
    // Room for the file and two pages more: never for a second copy.
    size_t size = (start.size() + 4095) / 4096 * 4096 + 2 * 4096;
    std::string options = "size=" + std::to_string(size);
    tmpfs = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!tmpfs) std::snprintf(r.note, sizeof r.note, "mount: %s", std::strerror(errno));
  }
  fs::path file = folder / name;
  WriteFileBytes(file, start);
  if (ReadFileBytes(file) != start) {
    std::snprintf(r.note, sizeof r.note, "the file does not fit");
    return r;
  }
  if (tmpfs) {
    r.limit = TLimit::Tmpfs;
  } else {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{rlim_t(start.size()), rlim_t(start.size())};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) {
      std::snprintf(r.note, sizeof r.note, "setrlimit: %s", std::strerror(errno));
      return r;
    }
    r.limit = TLimit::FileSizeLimit;
  }
  r.status = SaveStep(c, step, file);
  auto after = ReadFileBytes(file);
  r.unchanged = after == start;
  r.equalsCleanSave = after == clean;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != name) ++r.otherEntries;
  return r;
}

TFullDiskResult RunInChild(const std::function<TFullDiskResult()>& work) {
  int fds[2];
  TFullDiskResult r;
  if (::pipe(fds) != 0) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    TFullDiskResult mine = work();
    ssize_t n = ::write(fds[1], &mine, sizeof mine);
    ::_exit(n == ssize_t(sizeof mine) ? 0 : 1);
  }
  ::close(fds[1]);
  if (pid > 0 && ::read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r = TFullDiskResult{};
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return r;
}

class FullFileSystem : public ::testing::TestWithParam<TSafetyCase> {};

TEST_P(FullFileSystem, ASaveThatFindsNoRoomReportsAWriteErrorAndChangesNothing) {
  const TSafetyCase& c = GetParam();
  TempDir dir;
  const std::string name = "song" + fs::path(c.corpusFile).extension().string();
  const std::vector<uint8_t> start = StartingImage(c, dir);
  for (int step : {0, 1}) {
    const char* what = step == 0 ? "short title" : "long value";
    WriteFileBytes(dir / name, start);
    auto inode = InodeOf(dir / name);
    ASSERT_EQ(SaveStep(c, step, dir / name), 0) << c.label << ", " << what;
    const bool inPlace = InodeOf(dir / name) == inode;
    const std::vector<uint8_t> clean = ReadFileBytes(dir / name);
    fs::remove(dir / name);

    TFullDiskResult r = RunInChild([&] { return SaveWithoutRoom(c, step, dir / "full", name, start, clean); });
    if (r.limit == TLimit::None) GTEST_SKIP() << "neither a tmpfs nor a file-size limit could be set up: " << r.note;
    std::string at = std::string(c.label) + ", " + what + (r.limit == TLimit::Tmpfs ? " on a full tmpfs" : " under a file-size limit");
    // A change that fits the tag's place needs no room; under a file-size limit, neither does a
    // rewrite that does not grow the file.
    bool needsRoom = r.limit == TLimit::Tmpfs ? !inPlace : clean.size() > start.size();
    if (!needsRoom) {
      EXPECT_EQ(r.status, 0) << at;
      EXPECT_TRUE(r.equalsCleanSave) << at << ": not the bytes of the same save with room";
    } else {
      EXPECT_EQ(r.status, 7) << at;
      EXPECT_TRUE(r.unchanged) << at << ": the file changed";
    }
    EXPECT_EQ(r.otherEntries, 0) << at << ": a file was left beside it";
    std::cout << "[ full fs  ] " << at << (inPlace ? " (in place)" : " (rewrite)") << ": status " << r.status << "\n";
    fs::remove_all(dir / "full");
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FullFileSystem, ::testing::ValuesIn(SafetyCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace bexo::test
