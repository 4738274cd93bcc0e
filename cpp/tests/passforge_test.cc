/*
 * Checks the order in which generate_derived_credentials, generate_query_credentials and
 * generate_migration_credentials reject bad input, and which of those failures carry a prefix.
 * Also checks that verify_derived_credentials answers false rather than throwing. The AES tests
 * check that aes_encrypt and aes_decrypt hash the key with sha256_hex before calling boxcrypt or
 * an injected cipher.
 */
#include "zel/passforge.h"

#include <gtest/gtest.h>

#include <string>

#include "zel/boxcrypt.h"
#include "error_message.h"
#include "zel/error.h"
#include "zel/sha256.h"

namespace zel::passforge {
namespace {

Salts salts_of(std::initializer_list<std::pair<int, std::int64_t>> entries) {
  Salts salts;
  for (const auto& [n, value] : entries) salts.set(n, BigInt(value));
  salts.set_size(entries.size());
  return salts;
}

const Salts kSalts = salts_of({{1, 2}, {2, 4}, {3, 7}, {4, 3}, {5, 5}});
// Positions 1..9: 1 2 3 4 0 5 6 7 8.
const BigInt kWeight = BigInt::from_decimal("1234056781234567");

using test_support::message_of;

// The credentials themselves are checked against tests/vectors/known_answers.json (known_answers_test.cc).

TEST(Passforge, ChecksComeInOrderAndAreNotWrapped) {
  // Each call fixes one more input than the last, so each message shows its check runs ahead of
  // the later ones; here the zero weight and empty salts go unreported.
  EXPECT_EQ(message_of([] { generate_derived_credentials("i", "a", "", BigInt(0), Salts()); }),
            "信息类型、Agent名称和初始环境密文不能为空");
  EXPECT_EQ(message_of([] { generate_derived_credentials("i", "a", "s", BigInt(0), Salts()); }), "权重参数必须是正整数");
  // Only salts 1 and 2 are present, yet the message names salt4 rather than salt3.
  EXPECT_EQ(message_of([] { generate_derived_credentials("i", "a", "s", kWeight, salts_of({{1, 1}, {2, 1}})); }),
            "动态盐不完整，缺少salt4");
  // Salt 2 is 10, one past the allowed 1 to 9, and the range check fires although salt 3 is
  // absent.
  EXPECT_EQ(message_of([] {
              generate_derived_credentials("i", "a", "s", kWeight, salts_of({{1, 1}, {2, 10}, {4, 1}, {5, 1}}));
            }),
            "动态盐值必须在1-9之间");
  EXPECT_EQ(message_of([] { generate_query_credentials("i", "a", "", kWeight, kSalts); }),
            "信息类型、Agent名称和硬盘ID不能为空");
  Salts with_none = kSalts;
  with_none.set(2, Salts::None{});
  try {
    generate_query_credentials("i", "a", "d", kWeight, with_none);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::type);
  }
}

TEST(Passforge, QueryPositionBeforeTheFirstDigitFailsWrapped) {
  // Salt 4 of -20 produces a string index out-of-range error, which comes back wrapped in the
  // query prefix, unlike the checks above.
  const Salts off_front = salts_of({{1, 1}, {2, 1}, {4, -20}, {5, 1}});
  EXPECT_EQ(message_of([&] { generate_query_credentials("info", "agent", "disk", kWeight, off_front); }),
            "查询凭证生成失败: string index out of range");
}

TEST(Passforge, Verification) {
  const derivation::CredentialPair c = generate_derived_credentials("info", "agent", "seal", kWeight, kSalts);
  const auto& [account, password] = c;
  EXPECT_TRUE(verify_derived_credentials(account, password, "info", "agent", "seal", kWeight, kSalts));
  EXPECT_FALSE(verify_derived_credentials(account, password + "x", "info", "agent", "seal", kWeight, kSalts));
  EXPECT_FALSE(verify_derived_credentials(account, "", "info", "agent", "seal", kWeight, kSalts));
  // Zero weight, which generation rejects with an error, makes verification return false instead.
  EXPECT_FALSE(verify_derived_credentials(account, password, "info", "agent", "seal", BigInt(0), kSalts));
}

TEST(Passforge, MigrationChecks) {
  EXPECT_EQ(message_of([] { generate_migration_credentials("", kSalts); }), "迁移密钥不能为空");
  EXPECT_EQ(message_of([] { generate_migration_credentials("m", Salts()); }), "动态盐不能为空");
}

TEST(Passforge, AesWrapperHashesTheKey) {
  const std::string ciphertext = aes_encrypt("secret record", "any key text");
  EXPECT_EQ(ciphertext, boxcrypt::encrypt_with_boxcrypt("secret record", sha256_hex("any key text")));
  EXPECT_EQ(aes_decrypt(ciphertext, "any key text").view(), "secret record");
  // Dropping the last ciphertext character makes decryption fail; rfind at position 0 tests that
  // the message starts with both layers' prefixes.
  EXPECT_EQ(message_of([&] { aes_decrypt(ciphertext.substr(0, ciphertext.size() - 1), "any key text"); })
                .rfind("AES decrypt failed: BOXCRYPT decrypt failed: ", 0),
            0u);
  EXPECT_EQ(message_of([] { aes_encrypt("", "k"); }), "明文和密钥不能为空");
  EXPECT_EQ(message_of([] { aes_decrypt("c", ""); }), "密文和密钥不能为空");
}

TEST(Passforge, AesWrapperTakesAnInjectedCipher) {
  std::string seen_key;
  // The injected cipher receives the hashed key, and its return value, here an int, is passed back
  // unchanged.
  const int result = aes_encrypt("p", "k", [&](std::string_view, std::string_view key_hash) {
    seen_key = key_hash;
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(seen_key, sha256_hex("k"));
  EXPECT_EQ(message_of([] {
              aes_encrypt("p", "k", [](std::string_view, std::string_view) -> int { throw std::runtime_error("gone"); });
            }),
            "AES加密失败: gone");
}

}  // namespace
}  // namespace zel::passforge
