/*
 * Covers TFileStream's open failures and 64-bit file offsets, and TBufferedStream's write-back and
 * read cache over a memory stream. It also covers CopyFrom's range checks. IoFault hooks make
 * chosen system calls fail, so that write errors surface at Flush.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/IoFault.h"
#include "core/Stream.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

TEST(FileStream, OpenTellsWhyItFailed) {
  test::TempDir dir;
  TOpenResult r;
  // Open gives a false result and reports the reason through its out parameter.
  EXPECT_FALSE(TFileStream::Open((dir / "none").string(), TOpenMode::Read, r));
  EXPECT_EQ(r, TOpenResult::NotFound);
  EXPECT_FALSE(TFileStream::Open(dir.path().string(), TOpenMode::Read, r));
  EXPECT_EQ(r, TOpenResult::NotRegular);
  auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(TFileStream::Open(fifo.string(), TOpenMode::Read, r));  // returns at once
  EXPECT_EQ(r, TOpenResult::NotRegular);
  // /dev/null exists but is a character device, so it too is NotRegular.
  EXPECT_FALSE(TFileStream::Open("/dev/null", TOpenMode::Read, r));
  EXPECT_EQ(r, TOpenResult::NotRegular);
}

TEST(FileStream, ReadsAndWritesAt64BitPositions) {
  test::TempDir dir;
  auto p = dir / "sparse";
  test::WriteFileBytes(p, {1, 2, 3});
  TOpenResult r;
  auto f = TFileStream::Open(p.string(), TOpenMode::ReadWrite, r);
  ASSERT_TRUE(f);
  // 5 << 30 = 5368709120, past any 32-bit offset.
  const int64_t far = (int64_t(5) << 30);  // 5 GiB: sparse, takes no space
  ASSERT_TRUE(f->Seek(far));
  ASSERT_TRUE(f->WriteAll("xy", 2));
  EXPECT_EQ(f->Size(), far + 2);
  std::vector<uint8_t> got;
  ASSERT_TRUE(f->ReadAt(far, 2, got));
  EXPECT_EQ(got, (std::vector<uint8_t>{'x', 'y'}));
  // One byte remains at far + 1, so asking for 100 gives 1.
  EXPECT_TRUE(f->ReadUpTo(far + 1, 100).size() == 1);
}

TEST(BufferedStream, MixedReadsAndWritesSeeTheSameBytes) {
  TMemoryStream mem(std::vector<uint8_t>(100000, 0));
  // With 1024-byte blocks, the 3000-byte write at 500 covers offsets 500..3499, which the checks
  // at the end confirm.
  TBufferedStream b(mem, 1024);
  std::vector<uint8_t> chunk(3000, 9);
  ASSERT_TRUE(b.Seek(500));
  ASSERT_TRUE(b.WriteAll(chunk.data(), chunk.size()));
  uint8_t x = 0;
  ASSERT_TRUE(b.Seek(501));
  ASSERT_EQ(b.Read(&x, 1), 1u);  // reading flushes pending writes first
  EXPECT_EQ(x, 9);
  ASSERT_TRUE(b.Seek(99999));
  ASSERT_TRUE(b.WriteAll("zz", 2));
  // Size already counts the two buffered bytes at 99999, before any flush.
  EXPECT_EQ(b.Size(), 100001);
  ASSERT_TRUE(b.Flush());
  EXPECT_EQ(mem.bytes().size(), 100001u);
  EXPECT_EQ(mem.bytes()[3499], 9);
  EXPECT_EQ(mem.bytes()[3500], 0);
}

TEST(BufferedStream, AFailedWriteIsReportedByFlush) {
  test::TempDir dir;
  auto p = dir / "f";
  test::WriteFileBytes(p, {});
  TOpenResult r;
  auto f = TFileStream::Open(p.string(), TOpenMode::ReadWrite, r);
  ASSERT_TRUE(f);
  TBufferedStream b(*f, 4096);
  ASSERT_TRUE(b.WriteAll("abc", 3));  // only buffered so far
  // Every write fails from here on, so the buffered bytes cannot reach the file.
  iofault::ScopedHook hook([](iofault::Op op) { return op == iofault::Op::Write; });
  EXPECT_FALSE(b.Flush());
}

TEST(Stream, CopyFromMovesBoundedBlocks) {
  std::vector<uint8_t> src(1 << 20);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i >> 3);
  TMemoryStream in(src), out;
  ASSERT_TRUE(out.CopyFrom(in, 10, int64_t(src.size()) - 10));
  EXPECT_TRUE(std::equal(out.bytes().begin(), out.bytes().end(), src.begin() + 10));
  // Starting at 10, the full size reaches 10 bytes past the end, so the copy fails.
  EXPECT_FALSE(out.CopyFrom(in, 10, int64_t(src.size())));  // past the end
}

}  // namespace
}  // namespace bexo

namespace bexo {
namespace {

// Counts the reads that reach the stream underneath.
class CountingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // Counts each read that gets past the buffer to the memory underneath.
  size_t Read(void* buf, size_t n) override {
    ++reads;
    return TMemoryStream::Read(buf, n);
  }
  int reads = 0;
};

TEST(BufferedStream, HeadAndTailReadsByTurnsHitTheCache) {
  std::vector<uint8_t> bytes(1 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + (i >> 9));
  CountingStream inner(bytes);
  // Offset 16 * 1024 - 3 reads 16381..16480, crossing into the block after the head. The ten
  // rounds then show that blocks stay cached while reads alternate between head and tail.
  TBufferedStream b(inner, 16 * 1024);
  for (int round = 0; round < 10; ++round) {
    for (int64_t off : {int64_t(10), int64_t(bytes.size()) - 128, int64_t(16 * 1024 - 3)}) {
      std::vector<uint8_t> got;
      ASSERT_TRUE(b.ReadAt(off, 100 > bytes.size() - size_t(off) ? bytes.size() - size_t(off) : 100, got));
      EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + off));
    }
  }
  EXPECT_LE(inner.reads, 4);  // head block, tail block, and the block after the head
  std::vector<uint8_t> past;
  // Only 2 bytes remain: ReadAt reports failure but still hands back those 2 bytes.
  EXPECT_FALSE(b.ReadAt(int64_t(bytes.size()) - 2, 10, past));
  EXPECT_EQ(past.size(), 2u);
}

}  // namespace
}  // namespace bexo
