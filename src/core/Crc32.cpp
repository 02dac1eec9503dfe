// CRC-32 lives apart from the libcrypto digests so that a program using only the tag readers and
// writers (which need CRC-32 alone) links no libcrypto.

#include <zlib.h>

#include "core/Checksum.h"

namespace bexo::checksum {

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc) {
  uLong c = crc;
  const uint8_t* p = data.data();
  size_t n = data.size();
  while (n > 0) {
    uInt k = n > 0x40000000 ? 0x40000000u : uInt(n);
    c = ::crc32(c, p, k);
    p += k;
    n -= k;
  }
  return uint32_t(c);
}

}  // namespace bexo::checksum
