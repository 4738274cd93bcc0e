/*
 * Derives ten salt digits from a personal key and a weight, reads a stored salt by its number, and
 * checks a stored salt set. Each digit is a remainder mod 10 of the key length, its code-point sum
 * and the weight's last two digits. A zero digit is replaced by a fixed fallback.
 */
#include "zel/pinchset.h"

#include "zel/error.h"
#include "zel/text.h"

namespace zel::pinchset {
namespace {

// Zero maps to the replacement, because validate_salts accepts only 1 to 9.
int or_default(std::int64_t raw, int replacement) { return raw == 0 ? replacement : static_cast<int>(raw); }

// Only salt1 ... salt5 can be read by number.
int readable_salt_number(const BigInt& salt_number) {
  const std::int64_t number = salt_number.saturated();
  // Zero, negative and very large numbers all fail this range check.
  if (number < 1 || number > 5) throw Error(ErrorKind::pinchset, "动态盐编号必须在1-5之间");
  return static_cast<int>(number);
}

}  // namespace

SaltDigits extract_pinchsets(std::string_view personal_key, const BigInt& weight_param) {
  const std::int64_t key_length = text::length(personal_key);
  if (key_length < 8) throw Error(ErrorKind::pinchset, "个人密钥必须至少8位字符");
  if (!weight_param.positive()) throw Error(ErrorKind::pinchset, "权重参数必须是正整数");

  const std::int64_t ascii_sum = text::code_point_sum(personal_key);
  // Every rule depends on the weight parameter only through its last two digits.
  const std::int64_t weight = weight_param.last_two_digits();
  // The weight is positive, so its text is all ASCII digits.
  const std::string& weight_str = weight_param.text();
  // This is the tens digit of the weight text. For 1234 it is 3, and a one-digit weight gives 1.
  const std::int64_t second_to_last = weight_str.size() >= 2 ? weight_str[weight_str.size() - 2] - '0' : 1;

  // For key "abcdefgh" (length 8, sum 804) and weight 27, the digits are 8, 7, 4, 5, 2, 1. The
  // seventh is 8 × 0 = 0 and so becomes 4, and the last three are 6, 2 and 8.
  return {
      or_default(key_length % 10, 1),
      or_default(weight % 10, 1),
      or_default(ascii_sum % 10, 1),
      or_default((key_length + weight) % 10, 1),
      or_default(second_to_last, 1),
      or_default((ascii_sum + weight) % 10, 2),
      or_default((key_length % 10) * ((key_length / 10) % 10) % 10, 4),
      or_default((key_length * weight) % 10, 1),
      or_default((ascii_sum ^ key_length) % 10, 5),
      or_default((weight * ascii_sum) % 10, 3),
  };
}

std::optional<BigInt> get_salt(const Salts& salts, const BigInt& salt_number) {
  const int n = readable_salt_number(salt_number);
  // A missing salt throws, naming the number as it was given.
  if (!salts.contains(n)) throw Error(ErrorKind::pinchset, "动态盐" + salt_number.text() + "不存在");
  // The value may be empty when the stored salt has no exact integer value.
  return salts.exact(n);
}

// Presence of every salt up to Salts::kCount is checked before any range, and one value outside 1
// to 9 makes the whole set invalid.
bool validate_salts(const Salts& salts) {
  for (int n = 1; n <= Salts::kCount; ++n) {
    if (!salts.contains(n)) return false;
  }
  for (int n = 1; n <= Salts::kCount; ++n) {
    const std::int64_t value = salts.get(n);
    if (value < 1 || value > 9) return false;
  }
  return true;
}

int extract_single_salt(std::string_view personal_key, const BigInt& weight_param, const BigInt& salt_number) {
  // All digits are computed first, so a bad key or weight throws before the number is checked.
  const SaltDigits digits = extract_pinchsets(personal_key, weight_param);
  // Every salt is present, so only the number's range can fail.
  return digits[static_cast<std::size_t>(readable_salt_number(salt_number) - 1)];
}

}  // namespace zel::pinchset
