// The initial environment cipher: a digest over the machine's disk id and CPU
// serial, repeated by salt counts, and the extract account and password cut
// from it.
#pragma once

#include <string>
#include <string_view>

#include "zel/credential_cut.h"
#include "zel/repeated_digest.h"
#include "zel/salts.h"
#include "zel/secret.h"

namespace zel::siteseal {

// Wiped when it goes.
struct EnvironmentCipher {
  std::string environment_cipher;  // 64 hex digits
  std::string extract_account;
  std::string extract_password;

  ~EnvironmentCipher() {
    wipe(environment_cipher);
    wipe(extract_account);
    wipe(extract_password);
  }
};


// Checks, all Error(siteseal) and unwrapped, in this order: "CPU序列号和硬盘ID不能为空"
// for an empty text; "动态盐不完整，缺少<key>" for the first of salt1, salt2,
// salt4, salt5 that is absent; "动态盐值必须在1-9之间". Any later failure leaves
// as Error(siteseal) "环境密文生成失败: <cause>", a digest shorter than 64
// characters as "环境密文生成失败: 哈希计算失败".
EnvironmentCipher generate_siteseal(std::string_view cpu_serial, std::string_view disk_id, const Salts& salts,
                                    const derivation::HashFunction& sha256_hash = derivation::sha256());

// generate_siteseal unless one of the texts carries a collection-failure
// marker; then empty texts are substituted, absent salts read as 1, nothing is
// range-tested and failures pass unchanged.
EnvironmentCipher generate_siteseal_with_fallback(
    std::string_view cpu_serial, std::string_view disk_id, const Salts& salts,
    const derivation::HashFunction& sha256_hash = derivation::sha256());

// Whether generate_siteseal gives `siteseal`; false on any failure.
[[nodiscard]] bool verify_siteseal(std::string_view siteseal, std::string_view cpu_serial, std::string_view disk_id,
                                   const Salts& salts) noexcept;

// The credentials cut from a stored cipher of at least 64 characters:
// Error(siteseal) "环境密文格式无效" for a shorter one, then the salt checks of
// generate_siteseal over salt1, salt2, salt5; failures while cutting leave as
// "提取凭证失败: <cause>".
derivation::CredentialPair extract_credentials_from_cipher(std::string_view siteseal, const Salts& salts);

}  // namespace zel::siteseal
