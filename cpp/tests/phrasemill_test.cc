/*
 * Tests generate_zel_user1_password and its fallback and verify variants through a local
 * message_of that expects password_generation errors. Password length tracks salt3, checks run in
 * a fixed order, and hash failures come back wrapped. Verification answers false rather than
 * throwing.
 */
#include "zel/phrasemill.h"

#include <gtest/gtest.h>

#include "error_message.h"
#include "zel/error.h"

namespace zel::phrasemill {
namespace {

Salts three(std::int64_t salt1, std::int64_t salt2, std::int64_t salt3) {
  Salts salts;
  salts.set(1, BigInt(salt1));
  salts.set(2, BigInt(salt2));
  salts.set(3, BigInt(salt3));
  salts.set_size(3);
  return salts;
}

std::string message_of(const std::function<void()>& call) {
  return test_support::message_of(call, ErrorKind::password_generation);
}

TEST(GenerateZelUser1Password, LengthFollowsSalt3) {
  for (std::int64_t salt3 = 1; salt3 <= 9; ++salt3) {
    // Length is 31 minus salt3, so salt3 of 1 gives 30 characters and 9 gives 22.
    EXPECT_EQ(generate_zel_user1_password("c", "d", three(1, 1, salt3)).size(), static_cast<std::size_t>(31 - salt3));
  }
}

TEST(GenerateZelUser1Password, ChecksInOrder) {
  EXPECT_EQ(message_of([] { generate_zel_user1_password("c", "", Salts()); }), "CPU序列号和硬盘ID不能为空");
  EXPECT_EQ(message_of([] { generate_zel_user1_password("c", "d", Salts()); }),
            "动态盐不完整，需要salt1、salt2、salt3");
  // Three salts are counted but numbered 1, 2 and 4, so salt3 must be present by number, not
  // merely by count.
  Salts partial;
  partial.set(1, BigInt(1));
  partial.set(2, BigInt(1));
  partial.set(4, BigInt(1));
  partial.set_size(3);
  EXPECT_EQ(message_of([&] { generate_zel_user1_password("c", "d", partial); }),
            "动态盐不完整，需要salt1、salt2、salt3");
  EXPECT_EQ(message_of([] { generate_zel_user1_password("c", "d", three(1, 1, 0)); }), "动态盐值必须在1-9之间");
  EXPECT_EQ(message_of([] { generate_zel_user1_password("c", "d", three(1, 1, 1), [](std::string_view) {
              return std::string();
            }); }),
            "密码生成失败: 哈希计算失败");
}

TEST(GenerateZelUser1PasswordWithFallback, WithoutMarkerDelegates) {
  EXPECT_EQ(message_of([] { generate_zel_user1_password_with_fallback("", "disk", Salts()); }),
            "CPU序列号和硬盘ID不能为空");
}

TEST(VerifyZelUser1Password, NeverThrows) {
  const Salts salts = three(2, 3, 4);
  // The accepted password has 27 characters, matching 31 minus a salt3 of 4; the one a character
  // shorter below is rejected.
  EXPECT_TRUE(verify_zel_user1_password("3db261385d7e263e1851cc99d50", "BFEBFBFF000906EA", "S3Z9NB0K123456A", salts));
  EXPECT_FALSE(verify_zel_user1_password("3d4101f1b0f5f4671e1914c3c5", "BFEBFBFF000906EA", "S3Z9NB0K123456A", salts));
  EXPECT_FALSE(verify_zel_user1_password("x", "", "d", salts));
  // An empty CPU serial and a zero salt1 yield false here, where generation would throw.
  EXPECT_FALSE(verify_zel_user1_password("x", "c", "d", three(0, 1, 1)));
}

}  // namespace
}  // namespace zel::phrasemill
