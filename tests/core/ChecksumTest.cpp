/*
 * Checks that Sha256 and Md5 give the same hex digest whether fed in pieces or in one call,
 * against known digests of the empty input and of one sentence. It also checks that repeated
 * one-shot calls do not carry state from one to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Checksum.h"

namespace bexo::checksum {
namespace {

// A view over the string's bytes, valid only while s lives; a temporary from substr lasts through
// the Update call that uses it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Checksum, IncrementalSha256MatchesTheWhole) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  Sha256 d;
  // The 43-character text goes in as six 7-byte pieces and one last byte.
  for (size_t i = 0; i < text.size(); i += 7) d.Update(Bytes(text.substr(i, 7)));
  EXPECT_EQ(d.FinalHex(), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
  EXPECT_EQ(Sha256Hex(Bytes(text)), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
}

TEST(Checksum, Md5OneShotAndIncrementalAgreeAndRepeat) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  Md5 d;
  d.Update(Bytes(text.substr(0, 10)));
  d.Update(Bytes(text.substr(10)));
  EXPECT_EQ(d.FinalHex(), "9e107d9d372bb6826bd81d3542a419d6");
  // The one-shot digests share a context: one after another, each starts afresh.
  EXPECT_EQ(Md5Hex(Bytes(text)), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(Md5Hex(Bytes("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Sha256Hex(Bytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Md5Hex(Bytes(text)), "9e107d9d372bb6826bd81d3542a419d6");
}

}  // namespace
}  // namespace bexo::checksum
