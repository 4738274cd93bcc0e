// The password of the database account zel_user_1, derived from the machine's
// disk id and CPU serial and the salts salt1..salt3.
#pragma once

#include <string>
#include <string_view>

#include "zel/repeated_digest.h"
#include "zel/salts.h"

namespace zel::phrasemill {

// Checks, all Error(password_generation) and unwrapped, in this order:
// "CPU序列号和硬盘ID不能为空" for an empty text; "动态盐不完整，需要salt1、salt2、salt3"
// for an empty mapping or one without salt1, salt2 or salt3; "动态盐值必须在1-9之间".
// Any later failure leaves as Error(password_generation) "密码生成失败: <cause>".
// The password is 22 to 30 hex digits.
std::string generate_zel_user1_password(std::string_view cpu_serial, std::string_view disk_id, const Salts& salts,
                                        const derivation::HashFunction& sha256_hash = derivation::sha256());

// The strict derivation unless one of the texts carries a collection-failure
// marker; then empty texts are substituted, absent salts read as 1, nothing is
// range-tested and failures pass unchanged.
std::string generate_zel_user1_password_with_fallback(
    std::string_view cpu_serial, std::string_view disk_id, const Salts& salts,
    const derivation::HashFunction& sha256_hash = derivation::sha256());

// Whether the strict derivation gives `password`; false on any failure.
[[nodiscard]] bool verify_zel_user1_password(std::string_view password, std::string_view cpu_serial,
                                             std::string_view disk_id, const Salts& salts) noexcept;

}  // namespace zel::phrasemill
