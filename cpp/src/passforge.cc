/*
 * Generates credential pairs under three rule sets and checks a derived pair, and wraps boxcrypt
 * behind the AES encrypt and decrypt entry points. The derived and query generators first check
 * that their texts are non-empty and that the weight is positive, and then read salts 1, 2, 4 and
 * 5. They hash four repeated pieces with SHA-256 and cut the digest by the shared rule in cut. The
 * migration generator hashes its key alone and cuts the digest at the raw salt positions. Failures
 * inside the generation steps go through guarded with a per-generator message prefix.
 */
#include "zel/passforge.h"

#include <array>

#include "zel/boxcrypt.h"
#include "zel/credential_cut.h"
#include "zel/repeated_digest.h"
#include "zel/salt_rules.h"
#include "zel/secret.h"
#include "zel/tallymint.h"
#include "zel/text.h"

namespace zel::passforge {
namespace {

using tallymint::weight_digit_or_one;

// Every error raised in this file carries this kind.
constexpr ErrorKind kKind = ErrorKind::credential_generation;

// salt1, salt2, salt4 and salt5: the only salts these rules read, in the
// order they are checked.
struct SaltQuad {
  std::int64_t salt1, salt2, salt4, salt5;
};

// The order matches SaltQuad's fields, because quad copies by index.
constexpr std::array<int, 4> kSaltNumbers{1, 2, 4, 5};

SaltQuad quad(const std::array<std::int64_t, 4>& values) { return {values[0], values[1], values[2], values[3]}; }

// The common cutting rule: 5 characters from weight digit d4 plus the last
// salt1 characters, 7 characters from weight digit d5 plus the last salt2.
derivation::CredentialPair cut(std::string_view hash, std::string_view weight_str, const SaltQuad& s) {
  // For weight "52817" with salt4 = 2 and salt5 = 4, d4 is 2 and d5 is 1. The account is then
  // cut(hash, 1, 6, salt1) and the password is cut(hash, 0, 7, salt2).
  const std::int64_t d4 = derivation::one_if_zero(weight_digit_or_one(weight_str, s.salt4));
  const std::int64_t d5 = derivation::one_if_zero(weight_digit_or_one(weight_str, s.salt5));
  return {derivation::cut(hash, d4 - 1, d4 + 4, s.salt1), derivation::cut(hash, d5 - 1, d5 + 6, s.salt2)};
}

}  // namespace

derivation::CredentialPair generate_derived_credentials(std::string_view info_type, std::string_view agent_name,
                                         std::string_view siteseal, const BigInt& weight_param, const Salts& salts) {
  // Inputs are checked before any salt is read, so an empty text reports this error even when the
  // salts are also incomplete.
  if (info_type.empty() || agent_name.empty() || siteseal.empty()) {
    throw Error(kKind, "信息类型、Agent名称和初始环境密文不能为空");
  }
  if (!weight_param.positive()) throw Error(kKind, "权重参数必须是正整数");
  // Salts are read with required_salts here, while the query generator reads them with read_salts.
  const SaltQuad s = quad(derivation::required_salts(salts, kSaltNumbers, kKind));

  return guarded(kKind, "派生凭证生成失败: ", [&] {
    const std::string& weight_str = weight_param.text();
    // The order of the pieces is part of the digest. It is the info type repeated by digit 9, the
    // siteseal by the digit at salt2, the agent name by the digit at salt1, and the info type once
    // more.
    const std::array<derivation::Repeated, 4> pieces{{{info_type, weight_digit_or_one(weight_str, 9)},
                                                      {siteseal, weight_digit_or_one(weight_str, s.salt2)},
                                                      {agent_name, weight_digit_or_one(weight_str, s.salt1)},
                                                      {info_type, 1}}};
    const WipedString hash(derivation::digest_of_repeated(pieces, derivation::sha256()));
    if (text::length(hash.get()) < derivation::kDigestLength) {
      throw Error(kKind, std::string(derivation::kHashFailedMessage));
    }
    return cut(hash.get(), weight_str, s);
  });
}

derivation::CredentialPair generate_query_credentials(std::string_view info_type, std::string_view agent_name,
                                       std::string_view disk_id, const BigInt& weight_param, const Salts& salts) {
  if (info_type.empty() || agent_name.empty() || disk_id.empty()) {
    throw Error(kKind, "信息类型、Agent名称和硬盘ID不能为空");
  }
  if (!weight_param.positive()) throw Error(kKind, "权重参数必须是正整数");
  const SaltQuad s = quad(derivation::read_salts(salts, kSaltNumbers, kKind));

  return guarded(kKind, "查询凭证生成失败: ", [&] {
    const std::string& weight_str = weight_param.text();
    // The disk id and the agent name share one repeat count, the weight's seventh digit.
    const std::int64_t repeat7 = weight_digit_or_one(weight_str, 7);
    const std::array<derivation::Repeated, 4> pieces{{{info_type, weight_digit_or_one(weight_str, 9)},
                                                      {disk_id, repeat7},
                                                      {agent_name, repeat7},
                                                      {info_type, 1}}};
    const WipedString hash(derivation::digest_of_repeated(pieces, derivation::sha256()));
    return cut(hash.get(), weight_str, s);
  });
}

bool verify_derived_credentials(std::string_view extract_account, std::string_view extract_password,
                                std::string_view info_type, std::string_view agent_name, std::string_view disk_id,
                                const BigInt& weight_param, const Salts& salts) noexcept {
  return verified([&] {
    // The expected pair is built by generate_derived_credentials from the same arguments, so a
    // change to those rules changes what verifies. The whole generate-and-compare runs inside
    // verified.
    const derivation::CredentialPair expected =
        generate_derived_credentials(info_type, agent_name, disk_id, weight_param, salts);
    // Both comparisons always run, so timing tells nothing about which part differs.
    const bool account_ok = equal_secrets(extract_account, expected.extract_account);
    const bool password_ok = equal_secrets(extract_password, expected.extract_password);
    return account_ok && password_ok;
  });
}

derivation::CredentialPair generate_migration_credentials(std::string_view migrate_key, const Salts& salts) {
  // Only an entirely empty salt set is rejected. Each missing salt below falls back to 1.
  if (migrate_key.empty()) throw Error(kKind, "迁移密钥不能为空");
  if (salts.empty()) throw Error(kKind, "动态盐不能为空");

  return guarded(kKind, "迁移凭证生成失败: ", [&] {
    // The digest depends on the key alone; no weight digits take part.
    const WipedString hash(sha256_hex(migrate_key));
    const std::int64_t salt4 = salts.get_or(4, 1);
    const std::int64_t salt1 = salts.get_or(1, 1);
    const std::int64_t salt5 = salts.get_or(5, 1);
    const std::int64_t salt2 = salts.get_or(2, 1);
    // Salt values are used directly as 1-based starts. With salt4 = 3 and salt1 = 2, the account
    // is cut(hash, 2, 7, 2).
    return derivation::CredentialPair{derivation::cut(hash.get(), salt4 - 1, salt4 + 4, salt1),
                       derivation::cut(hash.get(), salt5 - 1, salt5 + 6, salt2)};
  });
}

std::string aes_encrypt(std::string_view plaintext, std::string_view key) {
  // Delegates to the aes_encrypt overload that takes a cipher callback, supplying boxcrypt as the
  // cipher.
  return aes_encrypt(plaintext, key, [](std::string_view text, std::string_view key_hash) {
    return boxcrypt::encrypt_with_boxcrypt(text, key_hash);
  });
}

SecretString aes_decrypt(std::string_view ciphertext, std::string_view key) {
  // This is the decrypting counterpart, and it returns the plaintext as a SecretString.
  return aes_decrypt(ciphertext, key, [](std::string_view text, std::string_view key_hash) {
    return boxcrypt::decrypt_with_boxcrypt(text, key_hash);
  });
}

}  // namespace zel::passforge
