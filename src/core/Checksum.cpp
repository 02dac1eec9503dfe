#include "core/Checksum.h"

#include <openssl/evp.h>

namespace bexo::checksum {

namespace {
std::string Hex(const unsigned char* p, unsigned n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string Digest(const EVP_MD* md, std::span<const uint8_t> data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1) return {};
  return Hex(out, n);
}
}  // namespace

std::string Md5Hex(std::span<const uint8_t> data) { return Digest(EVP_md5(), data); }
std::string Sha256Hex(std::span<const uint8_t> data) { return Digest(EVP_sha256(), data); }

IncrementalDigest::IncrementalDigest(const void* algorithm) : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), static_cast<const EVP_MD*>(algorithm), nullptr);
}
IncrementalDigest::~IncrementalDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void IncrementalDigest::Update(std::span<const uint8_t> data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}
std::string IncrementalDigest::FinalHex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &n) != 1) return {};
  return Hex(out, n);
}

Md5::Md5() : IncrementalDigest(EVP_md5()) {}
Sha256::Sha256() : IncrementalDigest(EVP_sha256()) {}

}  // namespace bexo::checksum
