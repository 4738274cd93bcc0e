#include "zel/salts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace zel {
namespace {

constexpr std::int64_t kClamp = std::int64_t{1} << 62;

TEST(Salts, LargestNumberIgnoresNonNumbersAndClamps) {
  const std::vector<std::pair<std::vector<Salts::Value>, std::int64_t>> cases = {
      {{}, 0},
      {{std::int64_t{3}, std::int64_t{7}, std::int64_t{2}}, 7},
      {{std::int64_t{-5}}, 0},
      {{Salts::None{}, Error(ErrorKind::type, "not a number"), std::int64_t{4}}, 4},
      {{std::int64_t{INT64_MAX}}, kClamp},
      {{BigInt::from_decimal("1000000000000000000000000000000"), std::int64_t{9}}, kClamp},
      {{BigInt::from_decimal("-1000000000000000000000000000000")}, 0},
  };
  for (const auto& [values, largest] : cases) {
    Salts salts;
    int number = 1;
    for (const Salts::Value& value : values) salts.set(number++, value);
    EXPECT_EQ(salts.largest(), largest);
  }
}

}  // namespace
}  // namespace zel
