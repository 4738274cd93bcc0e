#include "zel/passforge.h"

#include <array>

#include "zel/boxcrypt.h"
#include "zel/derivation.h"
#include "zel/text.h"

namespace zel::passforge {
namespace {

constexpr ErrorKind kKind = ErrorKind::credential_generation;

// salt1, salt2, salt4 and salt5: the only salts these rules read, in the
// order they are checked.
struct SaltQuad {
  std::int64_t salt1, salt2, salt4, salt5;
};

SaltQuad read_required_salts(const Salts& salts) {
  for (const int n : {1, 2, 4, 5}) {
    if (!salts.contains(n)) throw Error(kKind, "动态盐不完整，缺少" + Salts::key(n));
  }
  return {salts.get(1), salts.get(2), salts.get(4), salts.get(5)};
}

// The digit of weight_str at position p counted from 1; 1 past its end.
// Positions p <= 0 count from the end, p = 0 being the last digit, and fail
// once they run past the first.
std::int64_t weight_digit(std::string_view weight_str, std::int64_t p) {
  const auto length = static_cast<std::int64_t>(weight_str.size());
  if (p > length) return 1;
  std::int64_t index = p - 1;
  if (index < 0) index += length;
  if (index < 0) throw Error(ErrorKind::general, "string index out of range");
  return weight_str[static_cast<std::size_t>(index)] - '0';
}

std::int64_t nonzero(std::int64_t digit) { return digit == 0 ? 1 : digit; }

// The common cutting rule: 5 characters from weight digit d4 plus the last
// salt1 characters, 7 characters from weight digit d5 plus the last salt2.
derivation::CredentialPair cut(std::string_view hash, std::string_view weight_str, const SaltQuad& s) {
  const std::int64_t d4 = nonzero(weight_digit(weight_str, s.salt4));
  const std::int64_t d5 = nonzero(weight_digit(weight_str, s.salt5));
  return {derivation::cut(hash, d4 - 1, d4 + 4, s.salt1), derivation::cut(hash, d5 - 1, d5 + 6, s.salt2)};
}

}  // namespace

derivation::CredentialPair generate_derived_credentials(std::string_view info_type, std::string_view agent_name,
                                         std::string_view siteseal, const BigInt& weight_param, const Salts& salts) {
  if (info_type.empty() || agent_name.empty() || siteseal.empty()) {
    throw Error(kKind, "信息类型、Agent名称和初始环境密文不能为空");
  }
  if (!weight_param.positive()) throw Error(kKind, "权重参数必须是正整数");
  const SaltQuad s = read_required_salts(salts);
  for (const std::int64_t value : {s.salt1, s.salt2, s.salt4, s.salt5}) {
    if (!derivation::salt_in_range(value)) throw Error(kKind, std::string(derivation::kSaltOutOfRangeMessage));
  }

  return guarded(kKind, "派生凭证生成失败: ", [&] {
    const std::string& weight_str = weight_param.text();
    const std::array<derivation::Repeated, 4> pieces{{{info_type, weight_digit(weight_str, 9)},
                                                      {siteseal, weight_digit(weight_str, s.salt2)},
                                                      {agent_name, weight_digit(weight_str, s.salt1)},
                                                      {info_type, 1}}};
    const SecretString hash(derivation::digest_of_repeated(pieces, derivation::sha256()));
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
  const SaltQuad s = read_required_salts(salts);

  return guarded(kKind, "查询凭证生成失败: ", [&] {
    const std::string& weight_str = weight_param.text();
    const std::int64_t repeat7 = weight_digit(weight_str, 7);
    const std::array<derivation::Repeated, 4> pieces{{{info_type, weight_digit(weight_str, 9)},
                                                      {disk_id, repeat7},
                                                      {agent_name, repeat7},
                                                      {info_type, 1}}};
    const SecretString hash(derivation::digest_of_repeated(pieces, derivation::sha256()));
    return cut(hash.get(), weight_str, s);
  });
}

bool verify_derived_credentials(std::string_view extract_account, std::string_view extract_password,
                                std::string_view info_type, std::string_view agent_name, std::string_view disk_id,
                                const BigInt& weight_param, const Salts& salts) noexcept {
  try {
    const derivation::CredentialPair expected =
        generate_derived_credentials(info_type, agent_name, disk_id, weight_param, salts);
    // Both comparisons always run, so timing tells nothing about which part differs.
    const bool account_ok = derivation::equal_secrets(extract_account, expected.extract_account);
    const bool password_ok = derivation::equal_secrets(extract_password, expected.extract_password);
    return account_ok && password_ok;
  } catch (...) {
    return false;
  }
}

derivation::CredentialPair generate_migration_credentials(std::string_view migrate_key, const Salts& salts) {
  if (migrate_key.empty()) throw Error(kKind, "迁移密钥不能为空");
  if (salts.empty()) throw Error(kKind, "动态盐不能为空");

  return guarded(kKind, "迁移凭证生成失败: ", [&] {
    const SecretString hash(sha256_hex(migrate_key));
    const std::int64_t salt4 = salts.get_or(4, 1);
    const std::int64_t salt1 = salts.get_or(1, 1);
    const std::int64_t salt5 = salts.get_or(5, 1);
    const std::int64_t salt2 = salts.get_or(2, 1);
    return derivation::CredentialPair{derivation::cut(hash.get(), salt4 - 1, salt4 + 4, salt1),
                       derivation::cut(hash.get(), salt5 - 1, salt5 + 6, salt2)};
  });
}

std::string aes_encrypt(std::string_view plaintext, std::string_view key) {
  return aes_encrypt(plaintext, key, [](std::string_view text, std::string_view key_hash) {
    return boxcrypt::encrypt_with_boxcrypt(text, key_hash);
  });
}

SecretString aes_decrypt(std::string_view ciphertext, std::string_view key) {
  return aes_decrypt(ciphertext, key, [](std::string_view text, std::string_view key_hash) {
    return boxcrypt::decrypt_with_boxcrypt(text, key_hash);
  });
}

}  // namespace zel::passforge
