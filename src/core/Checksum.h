#pragma once
// Digests used across the program: MD5 and SHA-256 through libcrypto, CRC-32 through zlib.

#include <cstdint>
#include <span>
#include <string>

namespace bexo::checksum {

// For short-lived programs that need libcrypto for nothing but these digests (the command line):
// set up libcrypto without reading the system's OpenSSL configuration, which spares the memory of
// the modules and providers it may load. Call before the first digest; it changes nothing after.
void UseLeanStart();

std::string Md5Hex(std::span<const uint8_t> data);
std::string Sha256Hex(std::span<const uint8_t> data);
uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc = 0);

// A digest fed in blocks (whole files, downloads as they arrive). FinalHex gives the lower-case hex
// digest once; the object is spent afterwards.
class IncrementalDigest {
 public:
  ~IncrementalDigest();
  IncrementalDigest(const IncrementalDigest&) = delete;
  IncrementalDigest& operator=(const IncrementalDigest&) = delete;
  void Update(std::span<const uint8_t> data);
  std::string FinalHex();

 protected:
  explicit IncrementalDigest(const void* algorithm);

 private:
  void* ctx_;
};

class Md5 : public IncrementalDigest {
 public:
  Md5();
};

class Sha256 : public IncrementalDigest {
 public:
  Sha256();
};

}  // namespace bexo::checksum
