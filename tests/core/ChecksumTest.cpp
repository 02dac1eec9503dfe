#include <gtest/gtest.h>

#include <string>

#include "core/Checksum.h"

namespace bexo::checksum {
namespace {

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Checksum, IncrementalSha256MatchesTheWhole) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  Sha256 d;
  for (size_t i = 0; i < text.size(); i += 7) d.Update(Bytes(text.substr(i, 7)));
  EXPECT_EQ(d.FinalHex(), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
  EXPECT_EQ(Sha256Hex(Bytes(text)), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
}

}  // namespace
}  // namespace bexo::checksum
