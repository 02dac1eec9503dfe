/*
 * Tests the Ogg page writer, reader and size predictor. WriteAndRead writes packets as pages,
 * reads each page back, checks it whole and rebuilds the packets from the lacing values. The tests
 * check page counts and sizes against hand-worked cases and check that OggPagedSize matches the
 * writer for every length. They also cover the CRC, corpus files, paired header packets, granule
 * positions, an empty page and a cut one.
 */
#include <gtest/gtest.h>

#include "core/Stream.h"
#include "formats/ogg/OggPage.h"
#include "support/TestSupport.h"

namespace bexo {
namespace {

// The pages read back, the packets rebuilt from them, and the number of bytes written.
struct TWritten {
  std::vector<TOggPage> pages;
  std::vector<std::vector<uint8_t>> packets;
  size_t bytes = 0;
};

// Writes the packets and reads the pages back, reassembling the packets by their lacing values.
TWritten WriteAndRead(const std::vector<std::vector<uint8_t>>& packets, TOggPaging paging) {
  std::vector<std::span<const uint8_t>> spans(packets.begin(), packets.end());
  std::vector<uint8_t> out;
  // The writer's return value must equal the number of pages read back, as checked at the end.
  int count = WriteOggPages(spans, paging, 0, 77, 5, out);
  TWritten w;
  w.bytes = out.size();
  TMemoryStream s(out);
  // Outlives each page, so a packet whose lacing ends in 255 continues on the next page.
  std::vector<uint8_t> current;
  for (int64_t pos = 0; pos < int64_t(out.size());) {
    TOggPage page;
    std::vector<uint8_t> body;
    EXPECT_TRUE(ReadOggPage(s, pos, page, &body));
    std::vector<uint8_t> whole;
    EXPECT_TRUE(ReadWholeOggPage(s, page, whole)) << "CRC of page " << w.pages.size();
    size_t at = 0;
    for (uint8_t l : page.Lacing) {
      current.insert(current.end(), body.begin() + long(at), body.begin() + long(at + l));
      at += l;
      // A lacing value below 255 ends a packet. A 255-byte packet is laced 255, 0, and the 0
      // closes it.
      if (l < 255) w.packets.push_back(std::move(current)), current.clear();
    }
    w.pages.push_back(page);
    // Pages are read back to back, each starting where the previous one's total size ends.
    pos += page.TotalSize();
  }
  EXPECT_EQ(count, int(w.pages.size()));
  return w;
}

// Byte i is seed + 7i, modulo 256.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

TEST(OggPage, CrcIsTheOggPolynomialNotZlibs) {
  // The CRC of "123456789" under polynomial 0x04C11DB7, not reflected, initial 0, no final xor.
  const std::string check = "123456789";
  EXPECT_EQ(OggCrc(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(check.data()), check.size())),
            0x89A1897Fu);
}

TEST(OggPage, EveryCorpusPageChecksOut) {
  for (const char* name : {"p24-ogg-vorbis-q3-mbp.ogg", "p25-opus-stereo-opusenc-tags.opus"}) {
    auto bytes = test::ReadFileBytes(test::CorpusFile(name));
    TMemoryStream s(bytes);
    int64_t pos = 0;
    int n = 0;
    TOggPage page;
    while (ReadOggPage(s, pos, page)) {
      std::vector<uint8_t> whole;
      EXPECT_TRUE(ReadWholeOggPage(s, page, whole)) << name << " page " << n;
      pos += page.TotalSize();
      ++n;
    }
    // The walk must land exactly on the end of the file, with no gap or trailing bytes.
    EXPECT_EQ(pos, int64_t(bytes.size())) << name;
  }
}

TEST(OggPage, GeometryOfSinglePackets) {
  struct Case {
    size_t length;
    std::vector<int> segmentsPerPage;
    size_t bytes;
  } cases[] = {
      {0, {1}, 28}, {254, {1}, 282}, {255, {2}, 284}, {4335, {18}, 4380}, {4336, {17, 1}, 4408},
  };
  for (const auto& c : cases) {
    auto w = WriteAndRead({Bytes(c.length, 3)}, TOggPaging::Single);
    ASSERT_EQ(w.pages.size(), c.segmentsPerPage.size()) << c.length;
    for (size_t i = 0; i < w.pages.size(); ++i) EXPECT_EQ(int(w.pages[i].Lacing.size()), c.segmentsPerPage[i]);
    EXPECT_EQ(w.bytes, c.bytes) << c.length;
    EXPECT_EQ(w.packets, std::vector<std::vector<uint8_t>>{Bytes(c.length, 3)});
  }
}

TEST(OggPage, PredictorEqualsWriterForEveryPacketLength) {
  const std::vector<uint8_t> data = Bytes(20000, 1);
  // Checks every length from 0 to 20000, so each page-boundary case is covered.
  for (size_t n = 0; n <= 20000; ++n) {
    std::vector<uint8_t> out;
    WriteOggPages({std::span<const uint8_t>(data.data(), n)}, TOggPaging::Single, 0, 1, 0, out);
    ASSERT_EQ(int64_t(out.size()), OggPagedSize({int64_t(n)}, TOggPaging::Single)) << n;
  }
  // The pages written give the packet back.
  for (size_t n : {1u, 254u, 510u, 4335u, 8671u, 20000u})
    EXPECT_EQ(WriteAndRead({Bytes(n, 1)}, TOggPaging::Single).packets.front(), Bytes(n, 1));
}

TEST(OggPage, CommentAndSetupPairsBeyond255LacingValues) {
  // Setup headers that do not fit the shared page continue on further pages, and the predictor
  // follows them byte for byte.
  for (auto [comment, setup] : std::vector<std::pair<size_t, size_t>>{
           {100, 3000}, {4335, 60000}, {5000, 70000}, {9000, 65000}, {200, 255 * 240}, {40, 255 * 254}, {0, 0}}) {
    auto w = WriteAndRead({Bytes(comment, 9), Bytes(setup, 4)}, TOggPaging::Pair);
    EXPECT_EQ(int64_t(w.bytes), OggPagedSize({int64_t(comment), int64_t(setup)}, TOggPaging::Pair))
        << comment << "+" << setup;
    ASSERT_EQ(w.packets.size(), 2u);
    EXPECT_EQ(w.packets[0], Bytes(comment, 9));
    EXPECT_EQ(w.packets[1], Bytes(setup, 4));
    // One page can hold at most 255 lacing values.
    for (const auto& p : w.pages) EXPECT_LE(p.Lacing.size(), 255u);
  }
}

TEST(OggPage, GranuleIsMinusOneWhereNoPacketEnds) {
  auto w = WriteAndRead({Bytes(9000, 2)}, TOggPaging::Single);
  // 9000 bytes take 4335 + 4335 + 330, on three pages.
  ASSERT_EQ(w.pages.size(), 3u);
  EXPECT_EQ(w.pages[0].Granule, ~uint64_t(0));
  EXPECT_EQ(w.pages[1].Granule, ~uint64_t(0));
  EXPECT_EQ(w.pages[2].Granule, 0u);
  EXPECT_EQ(w.pages[0].Flags, 0);
  // Only pages that carry on a packet from the page before have the continued flag.
  EXPECT_EQ(w.pages[1].Flags, kOggContinued);
  EXPECT_EQ(w.pages[0].Sequence, 5u);
  // Sequence numbers run 5, 6, 7 from the writer's starting value.
  EXPECT_EQ(w.pages[2].Sequence, 7u);
}

TEST(OggPage, APageWithoutSegmentsReads) {
  std::vector<uint8_t> page = BuildOggPage(0, kOggFirst, 0, 1, 0, {}, {});
  TMemoryStream s(page);
  TOggPage p;
  // Starts non-empty, to show that the reader clears the body.
  std::vector<uint8_t> body{1};
  ASSERT_TRUE(ReadOggPage(s, 0, p, &body));
  EXPECT_TRUE(body.empty());
  // A page with no segments is only its 27-byte header.
  EXPECT_EQ(p.TotalSize(), 27);
  EXPECT_EQ(LastOggGranule(s, 1, 27), -1);
}

TEST(OggPage, ACutPageIsNoPage) {
  std::vector<uint8_t> page = BuildOggPage(0, 0, 0, 1, 0, std::vector<uint8_t>{10}, Bytes(10, 0));
  // Dropping one payload byte leaves the page shorter than its lacing says.
  page.pop_back();
  TMemoryStream s(page);
  TOggPage p;
  EXPECT_FALSE(ReadOggPage(s, 0, p));
}

}  // namespace
}  // namespace bexo
