// Inputs the content-sniffing fuzz target found; each must be classified without undefined behaviour.

#include <gtest/gtest.h>

#include "core/Stream.h"
#include "formats/common/FileKind.h"

namespace bexo {
namespace {

TEST(DetectKindRegression, FuzzFindings) {
  const std::vector<std::vector<uint8_t>> inputs = {
      // An Ogg capture pattern followed by a page whose segment table asks for zero bytes.
      {0x4f, 0x67, 0x67, 0x53, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd,
       0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x00, 0x00, 0x28, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd, 0xfd},
  };
  for (const auto& in : inputs) {
    TMemoryStream s(in);
    EXPECT_EQ(DetectFileKind(s), fkUnknown);
  }
  // An empty read from a memory stream, with or without a buffer.
  TMemoryStream s(std::vector<uint8_t>{1, 2, 3});
  std::vector<uint8_t> out;
  EXPECT_TRUE(s.ReadAt(1, 0, out));
  EXPECT_EQ(s.Read(nullptr, 0), 0u);
}

}  // namespace
}  // namespace bexo
