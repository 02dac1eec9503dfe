// `bexo-tag edit` over many files that must all be rewritten: the new files are made durable
// together, then renamed, then each folder is synced once. Every operation of such a batch is made to
// fail in turn, and the batch is killed at random moments: each file is always its old bytes or its
// new bytes, a file reported failed is its old one, and a clean failure leaves no file behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <filesystem>
#include <random>
#include <thread>

#include "cli/Cli.h"
#include "core/IoFault.h"
#include "safety/SafetyCases.h"

namespace bexo::test {
namespace {

namespace fs = std::filesystem;

// Files of several formats, in two folders; a long comment leaves no tag room to change in place.
// The MP3 carries three tags, so each of its saves builds on the pending new content of its own.
struct TBatch {
  TempDir dir;
  std::vector<fs::path> files;
  std::vector<std::vector<uint8_t>> before, after;

  // `copies` > 1: that many copies of each file, the copy's number before its name.
  explicit TBatch(int copies = 1) {
    fs::create_directory(dir / "one");
    fs::create_directory(dir / "two");
    const std::pair<const char*, const char*> layout[] = {
        {"one", "p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3"},
        {"one", "p20-flac-24-96k-nopadding.flac"},
        {"one", "p27-m4a-aac-moov-last.m4a"},
        {"two", "p24-ogg-vorbis-q3-mbp.ogg"},
        {"two", "p30-wma-wmav2-128k.wma"},
        {"two", "p02-mpeg1-l3-vbr-xing-id3v24.mp3"},
    };
    for (int copy = 0; copy < copies; ++copy)
    for (const auto& [folder, name] : layout) {
      files.push_back(dir.path() / folder / (copies > 1 ? std::to_string(copy) + "-" + name : std::string(name)));
      fs::copy_file(CorpusFile(name), files.back());
      fs::permissions(files.back(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
      before.push_back(ReadFileBytes(files.back()));
    }
  }
  std::vector<std::string> EditArgs() const {
    std::vector<std::string> args = {"edit", "--set", "TITLE=Batch \xE2\x99\xAB", "--set",
                                     "COMMENT=" + std::string(20000, 'c')};
    for (const auto& f : files) args.push_back(f.string());
    return args;
  }
  void Reset() const {
    for (size_t i = 0; i < files.size(); ++i) WriteFileBytes(files[i], before[i]);
  }
  // Names in both folders other than the files themselves.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const char* folder : {"one", "two"})
      for (const auto& e : fs::directory_iterator(dir / folder)) {
        bool ours = false;
        for (const auto& f : files) ours = ours || e.path() == f;
        if (!ours) out.push_back(e.path().filename().string());
      }
    return out;
  }
};

TEST(BatchOfRewrites, EveryFailingOperationLeavesEachFileOldOrNewAndNamesTheOldOnes) {
  TBatch b;
  std::vector<iofault::Op> ops;
  {
    iofault::ScopedHook hook([&](iofault::Op op) {
      ops.push_back(op);
      return false;
    });
    auto r = RunCli(b.EditArgs());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (size_t i = 0; i < b.files.size(); ++i) {
    b.after.push_back(ReadFileBytes(b.files[i]));
    ASSERT_NE(b.after[i], b.before[i]) << b.files[i];
  }
  // The MP3's three tags are saved one after another, each whole or not at all: a failure may leave
  // some of them written. Its possible states are the old file with each subset of them written.
  std::vector<std::vector<uint8_t>> mp3States;
  {
    TempDir scratch;
    const fs::path copy = scratch / b.files[0].filename().string();
    const char* tags[] = {"ape", "id3v1", "id3v2"};
    for (int subset = 0; subset < 8; ++subset) {
      WriteFileBytes(copy, b.before[0]);
      for (int t = 0; t < 3; ++t) {
        if (!(subset & (1 << t))) continue;
        std::vector<std::string> args = b.EditArgs();
        args.resize(5);
        args.insert(args.begin() + 1, {"--tag", tags[t]});
        args.push_back(copy.string());
        ASSERT_EQ(RunCli(args).status, 0) << tags[t];
      }
      mp3States.push_back(ReadFileBytes(copy));
    }
    ASSERT_TRUE(mp3States.back() == b.after[0]);
  }
  int syncs = 0, renames = 0;
  for (auto op : ops) {
    syncs += op == iofault::Op::Fsync || op == iofault::Op::SyncFs;
    renames += op == iofault::Op::Rename;
  }
  // One rename per file; the batch's syncs: one of the file system, one per folder.
  EXPECT_EQ(renames, int(b.files.size()));
  EXPECT_LE(syncs, 3) << "the batch synced files one by one";

  for (size_t k = 1; k <= ops.size(); ++k) {
    b.Reset();
    size_t seen = 0;
    CliResult r;
    {
      iofault::ScopedHook hook([&](iofault::Op) { return ++seen == k; });
      r = RunCli(b.EditArgs());
    }
    const std::string at = "failing operation " + std::to_string(k);
    size_t oldOnes = 0;
    for (size_t i = 0; i < b.files.size(); ++i) {
      auto now = ReadFileBytes(b.files[i]);
      bool isNew = now == b.after[i];
      bool isOld = i == 0 ? !isNew && std::find(mp3States.begin(), mp3States.end(), now) != mp3States.end()
                          : now == b.before[i];
      EXPECT_TRUE(isOld || isNew) << at << ": " << b.files[i] << " is neither old nor new";
      bool named = r.err.find(b.files[i].filename().string()) != std::string::npos;
      EXPECT_EQ(named, isOld) << at << ": " << b.files[i] << (isOld ? " was not saved but not named" : " was saved but named") << "\n" << r.err;
      oldOnes += isOld;
    }
    EXPECT_EQ(r.status != 0, oldOnes > 0) << at << "\n" << r.err;
    iofault::Op op = ops[k - 1];
    if (op == iofault::Op::Rename || op == iofault::Op::Fsync) {
      EXPECT_EQ(r.status, 7) << at << "\n" << r.err;
    }
    EXPECT_EQ(b.Leftovers(), std::vector<std::string>{}) << at;
  }
}

// The batch is killed just before each of its file operations in turn (every write, sync, rename and
// folder sync), and at random moments.
TEST(BatchOfRewrites, AKilledBatchLeavesEachFileOldOrNew) {
  TBatch b;
  size_t opCount = 0;
  auto t0 = std::chrono::steady_clock::now();
  {
    iofault::ScopedHook hook([&](iofault::Op) { return ++opCount, false; });
    ASSERT_EQ(RunCli(b.EditArgs()).status, 0);
  }
  auto cleanUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  for (const auto& f : b.files) b.after.push_back(ReadFileBytes(f));

  std::mt19937 random(12345);
  const size_t randomKills = 30;
  int sawOld = 0, sawNew = 0, sawMixed = 0;
  for (size_t kill = 1; kill <= opCount + randomKills; ++kill) {
    b.Reset();
    const bool atOperation = kill <= opCount;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      size_t seen = 0;
      if (atOperation)
        iofault::SetHook([&](iofault::Op) {
          if (++seen == kill) ::raise(SIGKILL);
          return false;
        });
      std::vector<std::string> args = b.EditArgs();
      std::vector<char*> argv = {const_cast<char*>("bexo-tag")};
      for (auto& a : args) argv.push_back(a.data());
      ::_exit(cli::Run(int(argv.size()), argv.data()) == 0 ? 0 : 1);
    }
    if (!atOperation) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % uint64_t(cleanUs * 3 / 2 + 1)));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string at = atOperation ? "killed before operation " + std::to_string(kill) : "killed at random";
    int olds = 0;
    for (size_t i = 0; i < b.files.size(); ++i) {
      auto now = ReadFileBytes(b.files[i]);
      EXPECT_TRUE(now == b.before[i] || now == b.after[i]) << at << ": " << b.files[i];
      olds += now == b.before[i];
    }
    (olds == int(b.files.size()) ? sawOld : olds == 0 ? sawNew : sawMixed)++;
    // A kill may leave hidden temporary files, named for the file they belong to.
    for (const auto& e : b.Leftovers()) {
      bool named = false;
      for (const auto& f : b.files) named = named || IsSaveTemporaryName(e, f.filename().string());
      EXPECT_TRUE(named) << at << ": " << e;
    }
    for (const char* folder : {"one", "two"})
      for (const auto& e : fs::directory_iterator(b.dir / folder))
        if (e.path().filename().string()[0] == '.') fs::remove(e.path());
  }
  EXPECT_GT(sawMixed, 0) << "no kill fell between the renames";
  std::cout << "[ killed   ] " << opCount + randomKills << " times: all old " << sawOld << ", all new " << sawNew
            << ", some of each " << sawMixed << "\n";
}

// The same on several threads, each with a batch of its own: killed at random moments, every file is
// old or new and every leftover is a temporary file of one of them.
TEST(BatchOfRewrites, AKilledBatchOnSeveralThreadsLeavesEachFileOldOrNew) {
  TBatch b(8);  // 48 files: three slices
  auto args = b.EditArgs();
  args.insert(args.begin() + 1, {"--jobs", "3"});
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCli(args).status, 0);
  auto cleanUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  for (const auto& f : b.files) b.after.push_back(ReadFileBytes(f));
  std::mt19937 random(54321);
  int sawMixed = 0;
  for (int kill = 0; kill < 20; ++kill) {
    b.Reset();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<char*> argv = {const_cast<char*>("bexo-tag")};
      for (auto& a : args) argv.push_back(a.data());
      ::_exit(cli::Run(int(argv.size()), argv.data()) == 0 ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % uint64_t(cleanUs * 3 / 2 + 1)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    int olds = 0;
    for (size_t i = 0; i < b.files.size(); ++i) {
      auto now = ReadFileBytes(b.files[i]);
      EXPECT_TRUE(now == b.before[i] || now == b.after[i]) << "kill " << kill << ": " << b.files[i];
      olds += now == b.before[i];
    }
    sawMixed += olds > 0 && olds < int(b.files.size());
    for (const auto& e : b.Leftovers()) {
      bool named = false;
      for (const auto& f : b.files) named = named || IsSaveTemporaryName(e, f.filename().string());
      EXPECT_TRUE(named) << "kill " << kill << ": " << e;
    }
    for (const char* folder : {"one", "two"})
      for (const auto& e : fs::directory_iterator(b.dir / folder))
        if (e.path().filename().string()[0] == '.') fs::remove(e.path());
  }
  std::cout << "[ killed   ] 20 times on 3 threads, some of each " << sawMixed << "\n";
}

}  // namespace
}  // namespace bexo::test
