#pragma once
// Digests used across the program: MD5 and SHA-256 through libcrypto, CRC-32 through zlib.

#include <cstdint>
#include <span>
#include <string>

namespace bexo::checksum {

std::string Md5Hex(std::span<const uint8_t> data);
std::string Sha256Hex(std::span<const uint8_t> data);
uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc = 0);

// Incremental MD5, for whole files read in blocks.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void Update(std::span<const uint8_t> data);
  std::string FinalHex();

 private:
  void* ctx_;
};

}  // namespace bexo::checksum
