#include "core/Checksum.h"

#include <atomic>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace bexo::checksum {

namespace {
std::atomic<bool> g_leanStart{false};

// libcrypto set up once, with the two digests fetched once for the whole process. Fetching them
// explicitly spares every digest the implicit fetch (a lookup in the method store each time) and,
// without the system's configuration file, the modules and providers it may name.
struct Algorithms {
  EVP_MD* md5 = nullptr;
  EVP_MD* sha256 = nullptr;
  Algorithms() {
    uint64_t options = OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS |
                       OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS;
    if (g_leanStart.load()) options |= OPENSSL_INIT_NO_LOAD_CONFIG;
    OPENSSL_init_crypto(options, nullptr);
    md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  }
};

const Algorithms& Get() {
  static const Algorithms algorithms;
  return algorithms;
}

std::string Hex(const unsigned char* p, unsigned n) {
  static const char* d = "0123456789abcdef";
  std::string s(size_t(n) * 2, '\0');
  for (unsigned i = 0; i < n; ++i) {
    s[2 * i] = d[p[i] >> 4];
    s[2 * i + 1] = d[p[i] & 15];
  }
  return s;
}

// One context per thread, reset for each whole-buffer digest.
struct Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

std::string Digest(const EVP_MD* md, std::span<const uint8_t> data) {
  if (!md) return {};
  thread_local Context context;
  if (!context.ctx) return {};
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_DigestInit_ex2(context.ctx, md, nullptr) != 1 ||
      EVP_DigestUpdate(context.ctx, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.ctx, out, &n) != 1)
    return {};
  return Hex(out, n);
}
}  // namespace

void UseLeanStart() { g_leanStart.store(true); }

std::string Md5Hex(std::span<const uint8_t> data) { return Digest(Get().md5, data); }
std::string Sha256Hex(std::span<const uint8_t> data) { return Digest(Get().sha256, data); }

IncrementalDigest::IncrementalDigest(const void* algorithm) : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ && (!algorithm || EVP_DigestInit_ex2(static_cast<EVP_MD_CTX*>(ctx_),
                                                static_cast<const EVP_MD*>(algorithm), nullptr) != 1)) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    ctx_ = nullptr;
  }
}
IncrementalDigest::~IncrementalDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void IncrementalDigest::Update(std::span<const uint8_t> data) {
  if (ctx_) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}
std::string IncrementalDigest::FinalHex() {
  if (!ctx_) return {};
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &n) != 1) return {};
  return Hex(out, n);
}

Md5::Md5() : IncrementalDigest(Get().md5) {}
Sha256::Sha256() : IncrementalDigest(Get().sha256) {}

}  // namespace bexo::checksum
