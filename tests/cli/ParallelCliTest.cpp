// Reading and editing files on several threads: the output, the messages, the exit status and every
// byte written are those of one thread reading the files one after another.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "cli/Cli.h"
#include "cli/InOrder.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

namespace fs = std::filesystem;
using test::RunCli;

TEST(RenderInOrder, SlicesAreEmittedInOrderWhicheverFinishesFirst) {
  for (unsigned jobs : {1u, 2u, 5u}) {
    std::string emitted;
    std::atomic<bool> badWorker{false};
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> offCaller{false};
    size_t slices = 0;
    cli::RenderInOrder(
        103, jobs, 4,
        [&](unsigned worker, size_t first, size_t last, cli::TSliceOutput& out) {
          if (worker >= jobs) badWorker = true;
          if (std::this_thread::get_id() != caller) offCaller = true;
          // Early slices finish last.
          if (first < 40 && first % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
          for (size_t i = first; i < last; ++i) out.out += std::to_string(i) + ",";
          out.err = "e" + std::to_string(first);
          out.firstFailure = int(first);
        },
        [&](cli::TSliceOutput& out) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(out.err, "e" + std::to_string(slices * 4));
          EXPECT_EQ(out.firstFailure, int(slices * 4));
          emitted += out.out;
          ++slices;
        });
    std::string expected;
    for (size_t i = 0; i < 103; ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(emitted, expected) << jobs << " jobs";
    EXPECT_EQ(slices, 26u);
    EXPECT_FALSE(badWorker);
    EXPECT_EQ(offCaller.load(), jobs > 1);
  }
}

// A failing slice stops the work: what came before it is emitted, nothing after it, and its error
// comes out of the call once the workers have stopped.
TEST(RenderInOrder, AnErrorStopsTheWorkAndIsThrownAgain) {
  for (unsigned jobs : {1u, 3u}) {
    std::vector<size_t> firsts;
    EXPECT_THROW(cli::RenderInOrder(
                     1000, jobs, 10,
                     [&](unsigned, size_t first, size_t, cli::TSliceOutput& out) {
                       if (first == 300) throw std::runtime_error("slice 30");
                       out.out = std::to_string(first);
                     },
                     [&](cli::TSliceOutput& out) { firsts.push_back(std::stoul(out.out)); }),
                 std::runtime_error);
    ASSERT_EQ(firsts.size(), 30u) << jobs << " jobs";
    for (size_t i = 0; i < firsts.size(); ++i) EXPECT_EQ(firsts[i], i * 10);
  }
}

// Under a limit on processes that leaves no room for a thread, the caller does the work itself.
TEST(RenderInOrder, ThreadsTheSystemRefusesLeaveTheWorkToTheCaller) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the child as another user with a process limit";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A user of its own, one process at most: this one.
    rlimit one{1, 1};
    if (::setgid(65534) != 0 || ::setuid(65533) != 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(2);
    std::string emitted;
    try {
      cli::RenderInOrder(
          50, 4, 5, [](unsigned worker, size_t first, size_t, cli::TSliceOutput& out) {
            out.out = std::to_string(first) + (worker == 0 ? "," : "!");
          },
          [&](cli::TSliceOutput& out) { emitted += out.out; });
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(emitted == "0,5,10,15,20,25,30,35,40,45," ? 0 : 4);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every corpus file three times over, with a missing file and a folder among them: more slices than
// threads, failures in the middle.
std::vector<std::string> ManyFiles(const fs::path& folder, int rounds) {
  std::vector<std::string> files;
  for (int round = 0; round < rounds; ++round)
    for (const auto& e : fs::directory_iterator(folder)) {
      auto ext = e.path().extension();
      if (e.is_regular_file() && ext != ".md" && ext != ".json") files.push_back(e.path().string());
    }
  std::sort(files.begin(), files.end());
  files.insert(files.begin() + 40, (folder / "missing.mp3").string());
  files.insert(files.begin() + 57, folder.string());
  return files;
}

TEST(ParallelCli, ShowPrintsTheSameWhateverTheJobs) {
  auto files = ManyFiles(test::CorpusDir(), 3);
  for (bool json : {true, false}) {
    std::vector<std::string> args = {"show"};
    if (json) args.push_back("--json");
    auto run = [&](const char* jobs) {
      std::vector<std::string> a = args;
      a.insert(a.end(), {"--jobs", jobs});
      a.insert(a.end(), files.begin(), files.end());
      return RunCli(a);
    };
    auto one = run("1");
    EXPECT_EQ(one.status, 5);
    EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 2) << one.err;
    for (const char* jobs : {"2", "7"}) {
      auto many = run(jobs);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.out, one.out) << jobs << " jobs, json " << json;
      EXPECT_EQ(many.err, one.err);
    }
  }
}

TEST(ParallelCli, EditWritesTheSameBytesWhateverTheJobs) {
  test::TempDir one, many;
  for (const auto& e : fs::directory_iterator(test::CorpusDir()))
    if (e.is_regular_file() && e.path().filename().string()[0] == 'p')
      for (int copy = 0; copy < 3; ++copy)
        for (const auto* dir : {&one, &many})
          dir->CopyFromCorpus(e.path().filename().string(), std::to_string(copy) + "-" + e.path().filename().string());
  auto edit = [](const test::TempDir& dir, const char* jobs) {
    auto files = ManyFiles(dir.path(), 1);
    std::vector<std::string> args = {"edit", "--jobs", jobs, "--set", "TITLE=Ночь — 夜", "--add", "ARTIST=Second"};
    args.insert(args.end(), files.begin(), files.end());
    auto r = RunCli(args);
    std::string err = r.err;
    for (size_t at; (at = err.find(dir.path().string())) != std::string::npos;) err.replace(at, dir.path().string().size(), "DIR");
    return std::pair{r.status, err};
  };
  auto [oneStatus, oneErr] = edit(one, "1");
  EXPECT_EQ(oneStatus, 5);
  auto [manyStatus, manyErr] = edit(many, "4");
  EXPECT_EQ(manyStatus, oneStatus);
  EXPECT_EQ(manyErr, oneErr);
  EXPECT_NE(oneErr.find("missing.mp3"), std::string::npos);
  auto names = one.Entries();
  ASSERT_EQ(names, many.Entries());  // no temporary file left behind
  int changed = 0;
  for (const auto& n : names) {
    auto a = test::ReadFileBytes(one / n);
    EXPECT_EQ(test::ReadFileBytes(many / n), a) << n;
    changed += a != test::ReadFileBytes(test::CorpusFile(n.substr(2)));
  }
  EXPECT_GT(changed, 60);
}

// One file named twice and through a hard link: its edits run one after another, as on one thread. (A
// file without padding is rewritten; its new content waits in the batch of the thread that wrote it,
// the original locked, so another thread's save of it would fail as "busy".)
TEST(ParallelCli, AFileNamedTwiceIsEditedInOrder) {
  test::TempDir one, many;
  auto run = [](const test::TempDir& dir, const char* jobs) {
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i)
      files.push_back(dir.CopyFromCorpus("p20-flac-24-96k-nopadding.flac", std::to_string(i) + ".flac").string());
    fs::create_hard_link(files[3], dir / "link.flac");
    files.push_back(files[3]);
    files.push_back((dir / "link.flac").string());
    std::string title = "TITLE=";
    for (int i = 0; i < 40; ++i) title += "A title longer than the file has room for ";
    std::vector<std::string> args = {"edit", "--jobs", jobs, "--set", title};
    args.insert(args.end(), files.begin(), files.end());
    return RunCli(args);
  };
  auto a = run(one, "1");
  auto b = run(many, "4");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(test::ReadFileBytes(many / "3.flac"), test::ReadFileBytes(one / "3.flac"));
  EXPECT_NE(test::ReadFileBytes(many / "3.flac"), test::ReadFileBytes(test::CorpusFile("p20-flac-24-96k-nopadding.flac")));
}

// Each pending rewrite keeps two files open until its batch is durable; under a low limit of open
// files the batches are made durable sooner instead of failing to open the next file.
TEST(ParallelCli, EditKeepsWithinTheLimitOfOpenFiles) {
  test::TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 150; ++i)
    files.push_back(dir.CopyFromCorpus("p20-flac-24-96k-nopadding.flac", std::to_string(i) + ".flac").string());
  std::string title = "TITLE=";
  for (int i = 0; i < 40; ++i) title += "A title longer than the file has room for ";
  for (const char* jobs : {"1", "3"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit low{200, 200};
      if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(99);
      std::vector<std::string> args = {"edit", "--jobs", jobs, "--set", title};
      args.insert(args.end(), files.begin(), files.end());
      auto r = RunCli(args);
      if (r.status != 0) std::fprintf(stderr, "%s", r.err.substr(0, 400).c_str());
      ::_exit(r.status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << jobs << " jobs";
    EXPECT_NE(test::ReadFileBytes(files.back()), test::ReadFileBytes(test::CorpusFile("p20-flac-24-96k-nopadding.flac")));
    for (const auto& f : files) test::WriteFileBytes(f, test::ReadFileBytes(test::CorpusFile("p20-flac-24-96k-nopadding.flac")));
  }
}

TEST(ParallelCli, JobsMustBeANumberFrom1To64) {
  auto f = test::CorpusFile("p09-mpeg1-l3-notags.mp3").string();
  for (const char* cmd : {"show", "edit"})
    for (std::vector<std::string> bad : {std::vector<std::string>{"--jobs", "0"}, {"--jobs", "65"}, {"--jobs", "x"},
                                         {"--jobs=2x"}, {"--jobs"}}) {
      std::vector<std::string> args = {cmd};
      if (std::string(cmd) == "edit") args.insert(args.end(), {"--set", "TITLE=x"});
      args.insert(args.end(), bad.begin(), bad.end());
      if (bad.size() == 2 || bad[0] != "--jobs") args.push_back(f);
      EXPECT_EQ(RunCli(args).status, cli::kExitUsage) << cmd << " " << bad[0];
    }
  EXPECT_EQ(RunCli({"show", "--jobs=3", f}).status, 0);
}

}  // namespace
}  // namespace bexo
