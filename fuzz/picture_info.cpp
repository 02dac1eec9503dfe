// libFuzzer target: the picture header reader on arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "model/editor/PictureInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto info = bexo::model::ReadPictureInfo(std::span<const uint8_t>(data, size));
  // A size is only ever claimed whole, and an unknown kind claims nothing.
  if (info.complete && (info.Width == 0 || info.Height == 0)) __builtin_trap();
  if (info.kind == bexo::model::TPictureKind::Unknown && (info.complete || !info.MIMEType.empty())) __builtin_trap();
  return 0;
}
