/*
 * Tests pinchset's checks. extract_pinchsets rejects a short key before a non-positive weight, and
 * get_salt serves only numbers 1 to 5 that are present. validate_salts accepts ten salts from 1 to
 * 9 and rejects the out-of-range, missing and non-numeric cases shown.
 */
#include "zel/pinchset.h"

#include <gtest/gtest.h>

#include "error_message.h"
#include "zel/error.h"

namespace zel::pinchset {
namespace {

// The salts themselves are checked against tests/vectors/known_answers.json (known_answers_test.cc).

std::string message_of(void (*call)()) { return test_support::message_of(call, ErrorKind::pinchset); }

TEST(ExtractPinchsets, ChecksKeyBeforeWeight) {
  // Seven characters fail the length check even with zero weight; at eight, the weight check is
  // reached.
  EXPECT_EQ(message_of([] { extract_pinchsets("1234567", BigInt(0)); }), "个人密钥必须至少8位字符");
  EXPECT_EQ(message_of([] { extract_pinchsets("12345678", BigInt(0)); }), "权重参数必须是正整数");
}

TEST(GetSalt, OnlyOneToFive) {
  const Salts salts = Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
  EXPECT_EQ(get_salt(salts, BigInt(3))->text(), "3");
  // Number 6 is refused although ten salts exist.
  EXPECT_EQ(test_support::message_of([&] { get_salt(salts, BigInt(6)); }, ErrorKind::pinchset),
            "动态盐编号必须在1-5之间");
  Salts partial;
  partial.set(1, BigInt(1));
  partial.set_size(1);
  // Size 1 holding only salt 1 makes number 3, though within 1 to 5, absent.
  EXPECT_EQ(test_support::message_of([&] { get_salt(partial, BigInt(3)); }, ErrorKind::pinchset), "动态盐3不存在");
}

TEST(ValidateSalts, RangeAndPresence) {
  EXPECT_TRUE(validate_salts(Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 9})));
  EXPECT_FALSE(validate_salts(Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
  EXPECT_FALSE(validate_salts(Salts::from_digits({0, 2, 3, 4, 5, 6, 7, 8, 9, 9})));
  Salts missing = Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
  Salts nine_only;
  for (int n = 1; n <= 9; ++n) nine_only.set(n, BigInt(1));
  // Nine valid salts without a tenth fail validation.
  EXPECT_FALSE(validate_salts(nine_only));
  Salts with_text = Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
  with_text.set(4, Error(ErrorKind::type, "salt4 must be an int or float, not 'str'"));
  // A salt holding an Error makes validation throw instead of returning false.
  EXPECT_THROW(static_cast<void>(validate_salts(with_text)), Error);
}

}  // namespace
}  // namespace zel::pinchset
