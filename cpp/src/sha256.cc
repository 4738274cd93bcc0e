#include "zel/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "zel/error.h"

namespace zel {
namespace {

// Fetched once: an implicit fetch on every digest costs more than hashing a
// short text.
const EVP_MD* sha256_md() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw Error(ErrorKind::general, "SHA-256 is not available from OpenSSL");
  return md;
}

// One digest context per thread, reset for each digest: allocating a fresh
// one costs as much as hashing a few hundred bytes.
EVP_MD_CTX* thread_context() {
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  thread_local std::unique_ptr<EVP_MD_CTX, Free> ctx(EVP_MD_CTX_new());
  if (!ctx) throw Error(ErrorKind::memory, "cannot allocate a digest context");
  return ctx.get();
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int size = 0;
  EVP_MD_CTX* ctx = thread_context();
  if (EVP_DigestInit_ex2(ctx, sha256_md(), nullptr) != 1 || EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, digest.data(), &size) != 1 || size != digest.size()) {
    throw Error(ErrorKind::general, "SHA-256 computation failed");
  }
  return digest;
}

std::string sha256_hex(std::string_view utf8_text) {
  Sha256Digest digest = sha256(utf8_text);
  std::string hex = to_hex(digest.data(), digest.size());
  OPENSSL_cleanse(digest.data(), digest.size());  // the digest may be a key
  return hex;
}

}  // namespace zel
