// The ten dynamic salts (digits 1..9) derived from the personal key and the
// weight parameter.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "zel/bigint.h"
#include "zel/salts.h"

namespace zel::pinchset {

using SaltDigits = std::array<int, Salts::kCount>;  // salt1..salt10

// Error(pinchset) "个人密钥必须至少8位字符" for a key under 8 characters, then
// "权重参数必须是正整数" for a weight parameter <= 0.
SaltDigits extract_pinchsets(std::string_view personal_key, const BigInt& weight_param);

// The value of salt<salt_number> for numbers 1..5 only: Error(pinchset)
// "动态盐编号必须在1-5之间" outside, "动态盐<n>不存在" for a missing key.
// nullopt when the stored value is none.
std::optional<BigInt> get_salt(const Salts& salts, const BigInt& salt_number);

// All of salt1..salt10 present and within 1..9; a value that is not a number
// is a type error, not false.
[[nodiscard]] bool validate_salts(const Salts& salts);

int extract_single_salt(std::string_view personal_key, const BigInt& weight_param, const BigInt& salt_number);

}  // namespace zel::pinchset
