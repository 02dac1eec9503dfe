// A child process saves in a loop and is killed with SIGKILL at a random moment, again and again:
// after every kill the file is exactly the bytes before the save under way or exactly those after
// it, and a temporary file left behind is hidden and named for what it is.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <new>
#include <random>
#include <sstream>

#include "cli/Loading.h"
#include "cli/Saving.h"
#include "safety/SafetyCases.h"

namespace bexo::test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kKills = 40;  // the instrumented build is many times slower; the dev build does 200
#else
constexpr int kKills = 200;
#endif
constexpr int kSaves = kEditSteps;  // one round of the edit cycle per child
constexpr int kWorkers = 4;

// Written by the child, read by the parent after the kill.
struct TProgress {
  std::atomic<int> saving;  // 1 + the index of the save under way; 0 outside a save
  std::atomic<int> done;    // saves completed
  std::atomic<int> failedStatus;
};

// One save of the edit cycle the way `bexo-tag edit --tag TYPE` makes it: load, edit, save.
int SaveWithProgress(const TSafetyCase& c, int index, const fs::path& file, TProgress* progress) {
  std::ostringstream out, err;
  cli::TContext ctx{out, err};
  cli::TSaveOptions opts;
  opts.tagType = *cli::TagTypeFromName(c.tagOption);
  TTags tags;
  int rc = cli::CheckWritableTarget(file.string());
  if (rc == 0) rc = cli::LoadForReading(tags, file.string());
  if (rc != 0) return rc;
  std::vector<std::string> args = EditArgs(c, index, file.string());
  for (size_t i = 3; i + 1 < args.size(); i += 2) {
    const std::string& v = args[i + 1];
    if (args[i] == "--remove") {
      tags.Clear(v);
    } else {
      size_t eq = v.find('=');
      tags.SetTag(v.substr(0, eq), v.substr(eq + 1));
    }
  }
  if (progress) progress->saving = index + 1;
  rc = cli::SaveAndReport(tags, file.string(), opts, ctx);
  if (progress) {
    if (rc == 0) progress->done = index + 1;
    progress->saving = 0;
  }
  return rc;
}

class KilledSaves : public ::testing::TestWithParam<TSafetyCase> {};

TEST_P(KilledSaves, LeaveTheOldOrTheNewFileAndNothingElse) {
  const TSafetyCase& c = GetParam();
  TempDir dir;
  const std::string name = "song" + fs::path(c.corpusFile).extension().string();
  const fs::path file = dir / name;

  // The byte images of the file after each save, and whether that save wrote in place; taken twice to
  // be sure the saves are repeatable.
  std::vector<std::vector<uint8_t>> images = {StartingImage(c, dir)};
  std::vector<bool> rewrites;
  WriteFileBytes(file, images[0]);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kSaves; ++i) {
    auto inode = InodeOf(file);
    ASSERT_EQ(SaveWithProgress(c, i, file, nullptr), 0) << c.label << ", save " << i;
    rewrites.push_back(InodeOf(file) != inode);
    images.push_back(ReadFileBytes(file));
  }
  int64_t loopUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  WriteFileBytes(file, images[0]);
  for (int i = 0; i < kSaves; ++i) {
    ASSERT_EQ(SaveWithProgress(c, i, file, nullptr), 0);
    ASSERT_TRUE(ReadFileBytes(file) == images[size_t(i) + 1]) << c.label << ": save " << i << " is not repeatable";
  }

  // Several children at once, each on its own copy: the saves wait on the disk far more than they
  // compute, so this shortens the run without changing what each child sees.
  struct TWorker {
    TempDir dir;
    TProgress* progress = nullptr;
    pid_t pid = -1;
  };
  std::vector<std::unique_ptr<TWorker>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    auto wk = std::make_unique<TWorker>();
    void* mem = ::mmap(nullptr, sizeof(TProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    wk->progress = new (mem) TProgress{};
    workers.push_back(std::move(wk));
  }
  std::random_device seedSource;
  unsigned seed = seedSource();
  std::mt19937 random(seed);
  // Kills spread over the child's loop, so most land inside a save. Children running side by side
  // take longer than the loop measured alone: the range follows what the kills find, shrinking while
  // they come after the last save and growing while they do not.
  double range = double(loopUs);

  int launched = 0, killed = 0;
  int midSave = 0, midRewrite = 0, midInPlace = 0, foundNew = 0, temporaries = 0, afterLoop = 0;
  // The SIGKILL comes from a timer the child arms first thing: the kernel delivers it at the chosen
  // moment of the child's own run, however busy the parent is starting the other children.
  auto launch = [&](TWorker& wk) {
    WriteFileBytes(wk.dir / name, images[0]);
    new (wk.progress) TProgress{};
    TProgress* progress = wk.progress;
    fs::path own = wk.dir / name;
    int64_t us = std::uniform_int_distribution<int64_t>(0, int64_t(range))(random);
    pid_t pid = ::fork();
    if (pid == 0) {
      sigevent ev{};
      ev.sigev_notify = SIGEV_SIGNAL;
      ev.sigev_signo = SIGKILL;
      timer_t timer;
      itimerspec when{};
      when.it_value.tv_sec = time_t(us / 1000000);
      when.it_value.tv_nsec = long(us % 1000000) * 1000 + 1;
      if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0 || ::timer_settime(timer, 0, &when, nullptr) != 0)
        ::_exit(2);
      for (int i = 0; i < kSaves; ++i) {
        int rc = SaveWithProgress(c, i, own, progress);
        if (rc != 0) {
          progress->failedStatus = rc;
          ::_exit(1);
        }
      }
      for (;;) ::pause();  // until the kill
    }
    wk.pid = pid;
    ++launched;
  };
  auto check = [&](TWorker& wk, int status) {
    TProgress* progress = wk.progress;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << c.label << ": the child ended otherwise than by SIGKILL (status " << status << ", save result "
        << progress->failedStatus.load() << ")";
    int done = progress->done;
    int saving = progress->saving;
    std::string at = std::string(c.label) + ", kill " + std::to_string(killed) + " (seed " + std::to_string(seed) +
                     ") after " + std::to_string(done) + " saves";
    auto now = ReadFileBytes(wk.dir / name);
    bool isOld = now == images[size_t(done)];
    bool isNew = done < kSaves && now == images[size_t(done) + 1];
    if (done == kSaves) {
      ++afterLoop;
      range *= 0.85;
    } else {
      range = std::min(range * 1.03, 4.0 * double(loopUs));
    }
    EXPECT_TRUE(isOld || isNew) << at << (saving ? ", in a save" : "") << ": the file is neither the old nor the new one";
    if (saving) {
      ++midSave;
      (rewrites[size_t(saving) - 1] ? midRewrite : midInPlace)++;
      if (isNew && !isOld) ++foundNew;
    }
    for (const auto& e : OtherEntries(wk.dir, name)) {
      EXPECT_TRUE(IsSaveTemporaryName(e, name)) << at << ": left " << e;
      fs::remove(wk.dir / e);
      ++temporaries;
    }
  };

  for (auto& wk : workers)
    if (launched < kKills) launch(*wk);
  while (killed < launched) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, 0);
    ASSERT_GT(pid, 0) << "waitpid failed";
    for (auto& wk : workers) {
      if (wk->pid != pid) continue;
      wk->pid = -1;
      check(*wk, status);
      ++killed;
      if (launched < kKills && !::testing::Test::HasFailure()) launch(*wk);
    }
  }
  for (auto& wk : workers) ::munmap(wk->progress, sizeof(TProgress));

  int rewriteSaves = 0;
  for (bool r : rewrites) rewriteSaves += r;
  std::cout << "[ kills    ] " << c.label << ": " << killed << " kills, " << midSave << " mid-save (" << midRewrite
            << " in a rewrite, " << midInPlace << " in place; " << foundNew << " found the new bytes), "
            << temporaries << " temporary files removed, " << afterLoop << " after the last save; " << rewriteSaves << " of " << kSaves
            << " saves rewrite, loop " << loopUs / 1000 << " ms\n";
  EXPECT_EQ(killed, kKills);
  EXPECT_GT(midSave, kKills / 10) << c.label << ": too few kills landed inside a save";
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledSaves, ::testing::ValuesIn(SafetyCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace bexo::test
