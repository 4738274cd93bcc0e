#include "zel/tallymint.h"

#include <gtest/gtest.h>

#include "error_message.h"
#include "zel/error.h"

namespace zel::tallymint {
namespace {

const BigInt kNineteen = BigInt::from_decimal("1234567890123456789");

std::string message_of(void (*call)()) { return test_support::message_of(call, ErrorKind::weight_generation); }

TEST(WeightDigits, FromBothEnds) {
  EXPECT_EQ(get_weight_digit(BigInt(1234), BigInt(1)), 1);
  EXPECT_EQ(get_weight_digit(BigInt(1234), BigInt(4)), 4);
  EXPECT_EQ(get_weight_digit_from_end(BigInt(1234), BigInt(1)), 4);
  EXPECT_EQ(get_weight_digit_from_end(BigInt(1234), BigInt(4)), 1);
  EXPECT_EQ(get_weight_digit(kNineteen, BigInt(19)), 9);
  EXPECT_EQ(get_weight_digit_from_end(kNineteen, BigInt(19)), 1);
}

TEST(WeightDigits, OutOfRangeNamesThePosition) {
  EXPECT_EQ(message_of([] { get_weight_digit(kNineteen, BigInt(20)); }), "位置20超出权重参数长度范围");
  EXPECT_EQ(message_of([] { get_weight_digit_from_end(kNineteen, BigInt(0)); }), "位置0超出权重参数长度范围");
  EXPECT_EQ(message_of([] { get_weight_digit(BigInt(1234), BigInt::from_decimal("1000000000000000000000")); }),
            "位置1000000000000000000000超出权重参数长度范围");
}

TEST(WeightDigits, TheSignIsNotADigit) {
  try {
    get_weight_digit(BigInt(-12), BigInt(1));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::value);
  }
}

TEST(ParseWeight, SplitsOffTheLastThreeDigits) {
  const ParsedWeight parsed = parse_weight_parameter(kNineteen);
  EXPECT_EQ(parsed.timestamp_ms.text(), "1234567890123456");
  EXPECT_EQ(parsed.random_num.text(), "789");
  EXPECT_EQ(parsed.total_length, 19);
  EXPECT_EQ(parse_weight_parameter(BigInt(1234)).timestamp_ms.text(), "1");
  EXPECT_EQ(message_of([] { parse_weight_parameter(BigInt(999)); }), "权重参数格式无效");
}

TEST(Validate, SixteenToTwentyPositiveDigits) {
  EXPECT_FALSE(validate_weight_parameter(BigInt(0)));
  EXPECT_FALSE(validate_weight_parameter(BigInt::from_decimal("-1000000000000000")));
  EXPECT_FALSE(validate_weight_parameter(BigInt::from_decimal("999999999999999")));
  EXPECT_TRUE(validate_weight_parameter(BigInt::from_decimal("1000000000000000")));
  EXPECT_TRUE(validate_weight_parameter(BigInt::from_decimal("99999999999999999999")));
  EXPECT_FALSE(validate_weight_parameter(BigInt::from_decimal("100000000000000000000")));
}

TEST(Generate, TimestampThenThreeRandomDigits) {
  const BigInt weight = generate_weight_parameter_with_timestamp(BigInt::from_decimal("1234567890123456"));
  ASSERT_EQ(weight.text_length(), 19u);
  EXPECT_EQ(weight.text().substr(0, 16), "1234567890123456");
  const int suffix = std::stoi(weight.text().substr(16));
  EXPECT_GE(suffix, 100);
  EXPECT_LE(suffix, 999);
  EXPECT_EQ(generate_weight_parameter_with_timestamp(BigInt(5)).text_length(), 4u);
  EXPECT_EQ(generate_weight_parameter().text_length(), 16u);
}

TEST(Generate, SuffixCoversTheWholeRange) {
  bool seen_low = false, seen_high = false;
  for (int i = 0; i < 20000 && !(seen_low && seen_high); ++i) {
    const int r = draw_random_suffix();
    ASSERT_GE(r, 100);
    ASSERT_LE(r, 999);
    seen_low |= r < 110;
    seen_high |= r > 989;
  }
  EXPECT_TRUE(seen_low && seen_high);
}

}  // namespace
}  // namespace zel::tallymint
