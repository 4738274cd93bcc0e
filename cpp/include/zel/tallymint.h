// The weight parameter: the installation time in milliseconds followed by a
// three-digit random number (100..999), read back digit by digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zel/bigint.h"

namespace zel::tallymint {

// Failures leave as Error(weight_generation) "权重参数生成失败: <cause>".
BigInt generate_weight_parameter();
// With no timestamp, the current time; a given one is used as it is.
BigInt generate_weight_parameter_with_timestamp(const std::optional<BigInt>& timestamp_ms);

struct ParsedWeight {
  BigInt timestamp_ms;  // all but the last three characters
  BigInt random_num;    // the last three characters
  std::int64_t total_length;
};
// Error(weight_generation) "权重参数格式无效" under four characters; errors of
// safe_int (a negative value's "-") propagate.
ParsedWeight parse_weight_parameter(const BigInt& weight_param);

// The digit at a position counted from 1, from the left or from the right.
// Error(weight_generation) "位置<position>超出权重参数长度范围" outside 1..length;
// the sign of a negative value is a character whose safe_int fails.
int get_weight_digit(const BigInt& weight_param, const BigInt& position);
int get_weight_digit_from_end(const BigInt& weight_param, const BigInt& position);

// The digit at `position` of a weight parameter's text counted from 1, as
// safe_int reads that one character; 1 when the text is shorter. Positions
// <= 0 count from the end (0 is the last character) and raise Error(index)
// "string index out of range" once they run past the first. Every rule that
// reads a weight digit reads it through this.
std::int64_t weight_digit_or_one(std::string_view weight_text, std::int64_t position);

// Positive with 16 to 20 decimal digits.
[[nodiscard]] bool validate_weight_parameter(const BigInt& weight_param);

// A uniformly drawn number 100..999 from the operating system's secure source.
int draw_random_suffix();

}  // namespace zel::tallymint
