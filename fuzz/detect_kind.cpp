// libFuzzer target: content sniffing on arbitrary bytes.

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "formats/common/FileKind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bexo::TMemoryStream stream(data, size);
  bexo::TFileKind kind = bexo::DetectFileKind(stream);
  // A kind outside the range fkUnknown..fkWMA traps, so the fuzzer reports it as a crash.
  if (int(kind) < int(bexo::fkUnknown) || int(kind) > int(bexo::fkWMA)) __builtin_trap();
  (void)bexo::LeadingID3v2Size(stream);
  return 0;
}
