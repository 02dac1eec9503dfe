/*
 * Exercises ByteReader's big- and little-endian integer reads, its failure state that stays set
 * once reached, child readers bounded to a slice, length checks that cannot wrap, syncsafe
 * decoding and expect(). It also checks that ByteWriter's output reads back to the same values.
 */
#include <gtest/gtest.h>

#include "core/ByteReader.h"

namespace bexo {
namespace {

TEST(ByteReader, ReadsIntegersInBothByteOrders) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  ByteReader r(data, sizeof data);
  // Bytes 01 02 as big-endian give 0x0102; the next pair, 03 04, as little-endian gives 0x0403.
  EXPECT_EQ(r.u16be(), 0x0102);
  EXPECT_EQ(r.u16le(), 0x0403);
  EXPECT_EQ(r.u32le(), 0x08070605u);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.atEnd());

  ByteReader r2(data, sizeof data);
  EXPECT_EQ(r2.u64be(), 0x0102030405060708ull);
  ByteReader r3(data, sizeof data);
  EXPECT_EQ(r3.u64le(), 0x0807060504030201ull);
  ByteReader r4(data, sizeof data);
  EXPECT_EQ(r4.u24be(), 0x010203u);
  // After u24be takes 01 02 03, u24le takes 04 05 06 and gives 0x060504.
  EXPECT_EQ(r4.u24le(), 0x060504u);
}

TEST(ByteReader, AShortReadFailsAndEveryLaterReadFailsToo) {
  const uint8_t data[] = {0xAA, 0xBB, 0xCC};
  ByteReader r(data, sizeof data);
  // A u32 needs four bytes and only three exist, so it yields 0 and the reader becomes false.
  EXPECT_EQ(r.u32be(), 0u);
  EXPECT_FALSE(r);
  // The bytes were there for a u8, but the reader stays failed.
  EXPECT_EQ(r.u8(), 0);
  EXPECT_TRUE(r.bytes(1).empty());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, SubReaderIsLimitedToItsBytes) {
  const uint8_t data[] = {0, 0, 0, 2, 'a', 'b', 'c', 'd'};
  ByteReader r(data, sizeof data);
  uint32_t len = r.u32be();
  // len is 2, so the child covers 'a','b' and the parent moves past them to 'c'.
  ByteReader atom = r.sub(len);
  EXPECT_EQ(atom.str(2), "ab");
  EXPECT_EQ(atom.u8(), 0);  // past the child's end
  EXPECT_FALSE(atom);
  EXPECT_TRUE(r.ok());  // the parent is unaffected
  EXPECT_EQ(r.str(2), "cd");

  ByteReader r2(data, sizeof data);
  r2.skip(4);
  // Only 4 bytes remain, so both the child and the parent fail.
  ByteReader tooLong = r2.sub(1000);
  EXPECT_FALSE(tooLong);
  EXPECT_FALSE(r2);
}

TEST(ByteReader, LengthsNearTheSizeLimitDoNotWrap) {
  const uint8_t data[] = {1, 2, 3, 4};
  ByteReader r(data, sizeof data);
  r.u8();
  // After one byte, position + SIZE_MAX would wrap below the size if added naively; the reader
  // must still refuse.
  EXPECT_TRUE(r.bytes(SIZE_MAX).empty());
  EXPECT_FALSE(r);
  ByteReader r2(data, sizeof data);
  r2.u8();
  EXPECT_FALSE(r2.skip(SIZE_MAX - 1));
  ByteReader r3(data, sizeof data);
  EXPECT_FALSE(r3.seek(5));
}

TEST(ByteReader, SyncsafeRejectsHighBits) {
  const uint8_t good[] = {0x00, 0x00, 0x02, 0x01};
  ByteReader r(good, sizeof good);
  // Seven bits per byte: 0x02 << 7 | 0x01 = 0x101. A set high bit, as in 0x80, fails the reader.
  EXPECT_EQ(r.syncsafe32(), 0x101u);
  const uint8_t bad[] = {0x00, 0x80, 0x00, 0x00};
  ByteReader r2(bad, sizeof bad);
  r2.syncsafe32();
  EXPECT_FALSE(r2);
}

TEST(ByteReader, ExpectConsumesOnlyOnMatch) {
  const uint8_t data[] = {'T', 'A', 'G', 'x'};
  ByteReader r(data, sizeof data);
  // A mismatch neither moves the position nor fails the reader.
  EXPECT_FALSE(r.expect("TAX"));
  EXPECT_EQ(r.position(), 0u);
  EXPECT_TRUE(r.expect("TAG"));
  EXPECT_EQ(r.position(), 3u);
  EXPECT_FALSE(r.expect("xy"));
  EXPECT_TRUE(r.ok());
}

TEST(ByteWriter, BuildsWhatTheReaderReads) {
  ByteWriter w;
  w.u8(7).u16be(0x1234).u16le(0x1234).u24be(0xABCDEF).u32be(1).u32le(2).u64be(3).u64le(4).syncsafe32(0x0FFFFFFF);
  w.append("ok").zeros(2);
  ByteReader r(w.bytes());
  EXPECT_EQ(r.u8(), 7);
  EXPECT_EQ(r.u16be(), 0x1234);
  EXPECT_EQ(r.u16le(), 0x1234);
  EXPECT_EQ(r.u24be(), 0xABCDEFu);
  EXPECT_EQ(r.u32be(), 1u);
  EXPECT_EQ(r.u32le(), 2u);
  EXPECT_EQ(r.u64be(), 3u);
  EXPECT_EQ(r.u64le(), 4u);
  EXPECT_EQ(r.syncsafe32(), 0x0FFFFFFFu);
  EXPECT_EQ(r.str(2), "ok");
  // zeros(2) reads back as a big-endian 0.
  EXPECT_EQ(r.u16be(), 0);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.atEnd());
  // putU32be overwrites at offset 0 in big-endian order, so the first byte becomes 0xDE.
  w.putU32be(0, 0xDEADBEEF);
  EXPECT_EQ(w.bytes()[0], 0xDE);
}

}  // namespace
}  // namespace bexo
