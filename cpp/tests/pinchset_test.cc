#include "zel/pinchset.h"

#include <gtest/gtest.h>

#include "error_message.h"
#include "zel/error.h"

namespace zel::pinchset {
namespace {

std::string key_with(int length, int sum) {
  // `length` characters whose code points add up to `sum` (all printable ASCII).
  std::string key(static_cast<std::size_t>(length), '(');
  int rest = sum - '(' * length;
  for (auto& c : key) {
    const int add = std::min(rest, '~' - '(');  // stay within printable ASCII
    c = static_cast<char>(c + add);
    rest -= add;
  }
  EXPECT_EQ(rest, 0);
  return key;
}

TEST(ExtractPinchsets, EveryRule) {
  const SaltDigits salts = extract_pinchsets(key_with(8, 549), BigInt(41));
  EXPECT_EQ(salts, (SaltDigits{8, 1, 9, 9, 4, 2, 4, 8, 7, 9}));
}

TEST(ExtractPinchsets, EveryReplacementValue) {
  EXPECT_EQ(extract_pinchsets(key_with(10, 500), BigInt(100)), (SaltDigits{1, 1, 1, 1, 1, 2, 4, 1, 5, 3}));
}

TEST(ExtractPinchsets, KeyLengthDigits) {
  EXPECT_EQ(extract_pinchsets(std::string(12, 'a'), BigInt(11))[6], 2);
  EXPECT_EQ(extract_pinchsets(std::string(25, 'a'), BigInt(11))[6], 4);
  EXPECT_EQ(extract_pinchsets(std::string(25, 'a'), BigInt(11))[0], 5);
  EXPECT_EQ(extract_pinchsets(std::string(8, 'a'), BigInt(7))[4], 1);  // one-digit weight
}

TEST(ExtractPinchsets, CountsCodePointsNotBytes) {
  // Eight characters, one of them U+00E9 (233).
  const SaltDigits salts = extract_pinchsets("\xC3\xA9" "aaaaaaa", BigInt(11));
  EXPECT_EQ(salts[0], 8);
  EXPECT_EQ(salts[2], (233 + 7 * 97) % 10);
}

std::string message_of(void (*call)()) { return test_support::message_of(call, ErrorKind::pinchset); }

TEST(ExtractPinchsets, ChecksKeyBeforeWeight) {
  EXPECT_EQ(message_of([] { extract_pinchsets("1234567", BigInt(0)); }), "个人密钥必须至少8位字符");
  EXPECT_EQ(message_of([] { extract_pinchsets("12345678", BigInt(0)); }), "权重参数必须是正整数");
}

TEST(GetSalt, OnlyOneToFive) {
  const Salts salts = Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
  EXPECT_EQ(get_salt(salts, BigInt(3))->text(), "3");
  EXPECT_EQ(test_support::message_of([&] { get_salt(salts, BigInt(6)); }, ErrorKind::pinchset),
            "动态盐编号必须在1-5之间");
  Salts partial;
  partial.set(1, BigInt(1));
  partial.set_size(1);
  EXPECT_EQ(test_support::message_of([&] { get_salt(partial, BigInt(3)); }, ErrorKind::pinchset), "动态盐3不存在");
}

TEST(ValidateSalts, RangeAndPresence) {
  EXPECT_TRUE(validate_salts(Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 9})));
  EXPECT_FALSE(validate_salts(Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
  EXPECT_FALSE(validate_salts(Salts::from_digits({0, 2, 3, 4, 5, 6, 7, 8, 9, 9})));
  Salts missing = Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
  Salts nine_only;
  for (int n = 1; n <= 9; ++n) nine_only.set(n, BigInt(1));
  EXPECT_FALSE(validate_salts(nine_only));
  Salts with_text = Salts::from_digits({1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
  with_text.set(4, Error(ErrorKind::type, "salt4 must be an int or float, not 'str'"));
  EXPECT_THROW(validate_salts(with_text), Error);
}

}  // namespace
}  // namespace zel::pinchset
