// How the derivations read the salts: the checks of the machine-bound ones
// and the salt that repeats each extension field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zel/error.h"
#include "zel/salts.h"

namespace zel::derivation {

inline constexpr std::string_view kSaltOutOfRangeMessage = "动态盐值必须在1-9之间";

inline bool salt_in_range(std::int64_t value) { return value >= 1 && value <= 9; }

// The salt checks of the machine-bound derivations, each failure an
// Error(kind). read_salts: every listed salt present (`incomplete` as the
// message, or by default "动态盐不完整，缺少<key>" for the first one absent),
// then every value read; the values in the order listed.
template <std::size_t N>
std::array<std::int64_t, N> read_salts(const Salts& salts, const std::array<int, N>& numbers, ErrorKind kind,
                                       std::string_view incomplete = {}) {
  for (const int n : numbers) {
    if (salts.contains(n)) continue;
    throw Error(kind, incomplete.empty() ? "动态盐不完整，缺少" + Salts::key(n) : std::string(incomplete));
  }
  std::array<std::int64_t, N> values{};
  for (std::size_t i = 0; i < N; ++i) values[i] = salts.get(numbers[i]);
  return values;
}

// read_salts, then every value within 1..9 (kSaltOutOfRangeMessage).
template <std::size_t N>
std::array<std::int64_t, N> required_salts(const Salts& salts, const std::array<int, N>& numbers, ErrorKind kind,
                                           std::string_view incomplete = {}) {
  const std::array<std::int64_t, N> values = read_salts(salts, numbers, kind, incomplete);
  for (const std::int64_t value : values) {
    if (!salt_in_range(value)) throw Error(kind, std::string(kSaltOutOfRangeMessage));
  }
  return values;
}

// Extension field i (0-based, in the rule's order) is repeated by this salt:
// the salts in the order fields 1..10 use them, and again for 11..20 and on.
inline int ext_field_salt(std::size_t i) {
  static constexpr std::array<int, 10> kCycle{3, 4, 5, 6, 7, 8, 9, 10, 2, 1};
  return kCycle[i % kCycle.size()];
}

}  // namespace zel::derivation
