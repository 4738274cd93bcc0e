/*
 * Tests BigInt: parsing that accepts only canonical decimal text, narrowing to int64, and sign and
 * digit helpers. Values too large for int64 saturate at plus or minus 2^62, not at the int64
 * limits. last_two_digits works on the magnitude, and text_length counts the minus sign.
 */
#include "zel/bigint.h"

#include <gtest/gtest.h>

#include "zel/error.h"

namespace zel {
namespace {

TEST(BigInt, AcceptsOnlyCanonicalText) {
  EXPECT_EQ(BigInt::from_decimal("-12").text(), "-12");
  EXPECT_EQ(BigInt::from_decimal("0").text(), "0");
  // The bad inputs are leading zeros, "-0", an explicit plus, underscores, spaces and exponent
  // notation.
  for (const char* bad : {"", "-", "-0", "007", "+1", "1_0", " 1", "1e3"}) {
    EXPECT_THROW(BigInt::from_decimal(bad), Error) << bad;
  }
}

TEST(BigInt, NarrowsAndSaturates) {
  const BigInt huge = BigInt::from_decimal("1000000000000000000000000000000");
  EXPECT_EQ(huge.to_int64(), std::nullopt);
  EXPECT_EQ(huge.saturated(), std::int64_t{1} << 62);
  EXPECT_EQ(BigInt::from_decimal("-1000000000000000000000000000000").saturated(), -(std::int64_t{1} << 62));
  EXPECT_EQ(BigInt(INT64_MIN).to_int64(), INT64_MIN);
  EXPECT_EQ(BigInt(-5).saturated(), -5);
}

TEST(BigInt, SignAndDigits) {
  EXPECT_TRUE(BigInt(5).positive());
  EXPECT_FALSE(BigInt(0).positive());
  EXPECT_TRUE(BigInt(-5).negative());
  EXPECT_EQ(BigInt::from_decimal("7350182946613570428").last_two_digits(), 28);
  EXPECT_EQ(BigInt(7).last_two_digits(), 7);
  EXPECT_EQ(BigInt(-7).last_two_digits(), 7);
  EXPECT_EQ(BigInt(-47).text_length(), 3u);
}

}  // namespace
}  // namespace zel
