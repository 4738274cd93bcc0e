// Per-record credentials cut from SHA-256 digests: the storing and query
// extract account and password, their verification, the migration account
// and password, and an AES wrapper that accepts any key text by hashing it.
#pragma once

#include <string>
#include <string_view>

#include "zel/bigint.h"
#include "zel/credential_cut.h"
#include "zel/error.h"
#include "zel/salts.h"
#include "zel/secret.h"
#include "zel/sha256.h"

namespace zel::passforge {

inline constexpr std::string_view kAesEncryptFailed = "AES加密失败: ";
inline constexpr std::string_view kAesDecryptFailed = "AES decrypt failed: ";


// The storing rule. Argument checks raise Error(credential_generation) with
// their own message (a salt value that is not a number raises its own error);
// later failures leave as "派生凭证生成失败: " + cause.
derivation::CredentialPair generate_derived_credentials(std::string_view info_type, std::string_view agent_name,
                                         std::string_view siteseal, const BigInt& weight_param, const Salts& salts);

// The query rule: no salt range test; failures after the checks leave as
// "查询凭证生成失败: " + cause.
derivation::CredentialPair generate_query_credentials(std::string_view info_type, std::string_view agent_name,
                                       std::string_view disk_id, const BigInt& weight_param, const Salts& salts);

// Recomputes the storing rule with disk_id in place of the environment
// cipher and compares in constant time; any failure answers false.
[[nodiscard]] bool verify_derived_credentials(std::string_view extract_account, std::string_view extract_password,
                                              std::string_view info_type, std::string_view agent_name,
                                              std::string_view disk_id, const BigInt& weight_param,
                                              const Salts& salts) noexcept;

// Absent salts read as 1; failures after the checks leave as
// "迁移凭证生成失败: " + cause.
derivation::CredentialPair generate_migration_credentials(std::string_view migrate_key, const Salts& salts);

// aes_encrypt / aes_decrypt take the per-record layer's function as `cipher`,
// called as cipher(text, sha256_hex(key)), so an embedder can supply the one
// it looks up at call time; whatever it returns is returned unchanged and
// whatever it throws is wrapped with the prefix.
template <class Cipher>
auto aes_encrypt(std::string_view plaintext, std::string_view key, Cipher&& cipher) {
  if (plaintext.empty() || key.empty()) throw Error(ErrorKind::credential_generation, "明文和密钥不能为空");
  return guarded(ErrorKind::credential_generation, kAesEncryptFailed, [&] {
    const SecretString key_hash(sha256_hex(key));
    return cipher(plaintext, key_hash.view());
  });
}

template <class Cipher>
auto aes_decrypt(std::string_view ciphertext, std::string_view key, Cipher&& cipher) {
  if (ciphertext.empty() || key.empty()) throw Error(ErrorKind::credential_generation, "密文和密钥不能为空");
  return guarded(ErrorKind::credential_generation, kAesDecryptFailed, [&] {
    const SecretString key_hash(sha256_hex(key));
    return cipher(ciphertext, key_hash.view());
  });
}

// The same over the per-record layer of this library.
std::string aes_encrypt(std::string_view plaintext, std::string_view key);
SecretString aes_decrypt(std::string_view ciphertext, std::string_view key);

}  // namespace zel::passforge
