// memset_s is declared only when this is defined before the first C header.
#define __STDC_WANT_LIB_EXT1__ 1

#include "zel/secret.h"

#include <string.h>

#include <openssl/crypto.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zel {

void wipe_bytes(void* data, std::size_t size) noexcept {
  if (size == 0) return;
#if defined(_WIN32)
  SecureZeroMemory(data, size);
#elif defined(__APPLE__)
  memset_s(data, size, 0, size);
#elif defined(__GLIBC__) || defined(__FreeBSD__) || defined(__OpenBSD__)
  explicit_bzero(data, size);
#else
  OPENSSL_cleanse(data, size);
#endif
}

bool equal_secrets(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zel
