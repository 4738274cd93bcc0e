/*
 * Holds an integer as canonical decimal text, along with an int64 copy when the text fits.
 * from_decimal admits only canonical text. saturated clamps to plus or minus 2^62, and a value too
 * large for int64 clamps by its sign. last_two_digits reads the text directly, so it works at any
 * size.
 */
#include "zel/bigint.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "zel/error.h"

namespace zel {
namespace {

// Examples: "0" and "-12" pass, while "-0", "007", "+5", "-" and "" fail.
bool is_canonical(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  if (digits[0] == '0') return digits.size() == 1 && text.size() == 1;  // "0", never "-0" or "007"
  return true;
}

}  // namespace

BigInt::BigInt(std::int64_t value) : text_(std::to_string(value)), small_(value) {}

BigInt::BigInt(std::string canonical) : text_(std::move(canonical)) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
  // Text outside the int64 range makes from_chars report out-of-range, so small_ stays empty.
  if (ec == std::errc() && end == text_.data() + text_.size()) small_ = value;
}

BigInt BigInt::from_decimal(std::string_view text) {
  if (!is_canonical(text)) throw Error(ErrorKind::value, "not a canonical decimal integer");
  return BigInt(std::string(text));
}

std::int64_t BigInt::saturate(std::int64_t value) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 62;
  return std::clamp(value, -kLimit, kLimit);
}

std::int64_t BigInt::saturated() const {
  if (!small_) return negative() ? -saturate(INT64_MAX) : saturate(INT64_MAX);
  return saturate(*small_);
}

// The sign is ignored: "-123" gives 23, and for "-5" the "-" in the tens place counts as 0, giving
// 5. The text must not be empty.
int BigInt::last_two_digits() const {
  const std::size_t n = text_.size();
  const int units = text_[n - 1] - '0';
  const int tens = (n >= 2 && text_[n - 2] != '-') ? text_[n - 2] - '0' : 0;
  return tens * 10 + units;
}

}  // namespace zel
