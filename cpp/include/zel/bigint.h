// An integer of any size, held as its canonical decimal text: what Python's
// str(int) writes ("-" for negatives, no leading zeros, "0" for zero). Weight
// parameters exceed 64 bits and positions may be anything the caller passes,
// so they travel as BigInt and are only narrowed where the value is bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

class BigInt {
 public:
  BigInt() : text_("0"), small_(0) {}
  explicit BigInt(std::int64_t value);

  // Accepts only canonical decimal text; throws Error(value) otherwise.
  static BigInt from_decimal(std::string_view text);

  const std::string& text() const { return text_; }
  bool negative() const { return text_[0] == '-'; }
  bool is_zero() const { return text_ == "0"; }
  bool positive() const { return !negative() && !is_zero(); }

  // Number of characters of the decimal text, sign included.
  std::size_t text_length() const { return text_.size(); }
  // The value when it fits in 64 bits.
  std::optional<std::int64_t> to_int64() const { return small_; }
  // The value clamped to +-2^62: enough for positions and counts, which are
  // either within a text's length or far beyond anything that can be built.
  std::int64_t saturated() const;
  static std::int64_t saturate(std::int64_t value);
  // |value| mod 10.
  int last_digit() const { return text_.back() - '0'; }
  // |value| mod 100.
  int last_two_digits() const;

  friend bool operator==(const BigInt& a, const BigInt& b) { return a.text_ == b.text_; }

 private:
  explicit BigInt(std::string canonical);
  std::string text_;
  std::optional<std::int64_t> small_;  // the value, when it fits in 64 bits
};

}  // namespace zel
