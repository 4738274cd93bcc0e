#include "zel/siteseal.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

#include "zel/error.h"

namespace zel::siteseal {
namespace {

const std::string kCpu = "BFEBFBFF000906EA";
const std::string kDisk = "S3Z9NB0K123456A";

Salts salts_of(std::initializer_list<std::pair<int, std::int64_t>> entries) {
  Salts salts;
  for (const auto& [number, value] : entries) salts.set(number, BigInt(value));
  salts.set_size(entries.size());
  return salts;
}

void expect_error(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    FAIL() << "no error, expected " << message;
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::siteseal);
    EXPECT_EQ(e.message(), message);
  }
}

// Short texts live inside the holder itself, where no allocator wipes them:
// the holder must, also when a step after the digest throws and unwinds it.
TEST(EnvironmentCipher, LeavesNoTextBehindInItsOwnBytes) {
  alignas(EnvironmentCipher) unsigned char storage[sizeof(EnvironmentCipher)];
  auto* cipher = new (storage) EnvironmentCipher{"0123456789abcde", "acct5", "pw-12345"};
  cipher->~EnvironmentCipher();
  const std::string_view bytes(reinterpret_cast<const char*>(storage), sizeof storage);
  for (std::string_view secret : {"0123456789abcde", "acct5", "pw-12345"}) {
    EXPECT_EQ(bytes.find(secret), std::string_view::npos) << secret;
  }
}

TEST(GenerateSiteseal, CutLengths) {
  for (std::int64_t salt2 = 1; salt2 <= 9; ++salt2) {
    for (std::int64_t salt1 : {1, 9}) {
      const EnvironmentCipher c = generate_siteseal("c", "d", salts_of({{1, salt1}, {2, salt2}, {4, 1}, {5, 7}}));
      EXPECT_EQ(c.extract_account.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, 6 - salt2) + 7));
      EXPECT_EQ(c.extract_password.size(), 21u);
      EXPECT_EQ(c.extract_account.substr(c.extract_account.size() - 7), c.environment_cipher.substr(57));
    }
  }
}

TEST(GenerateSiteseal, ChecksInOrderUnwrapped) {
  expect_error([] { generate_siteseal("", "d", Salts()); }, "CPU序列号和硬盘ID不能为空");
  expect_error([] { generate_siteseal("c", "d", salts_of({{4, 1}})); }, "动态盐不完整，缺少salt1");
  expect_error([] { generate_siteseal("c", "d", salts_of({{1, 0}, {2, 1}, {5, 1}})); }, "动态盐不完整，缺少salt4");
  expect_error([] { generate_siteseal("c", "d", salts_of({{1, 1}, {2, 1}, {4, 10}, {5, 1}})); },
               "动态盐值必须在1-9之间");
}

TEST(GenerateSiteseal, FailuresAfterTheChecksAreWrapped) {
  const Salts salts = salts_of({{1, 1}, {2, 1}, {4, 1}, {5, 1}});
  expect_error([&] { generate_siteseal("c", "d", salts, [](std::string_view) { return std::string(63, 'a'); }); },
               "环境密文生成失败: 哈希计算失败");
  expect_error(
      [&] {
        generate_siteseal("c", "d", salts, [](std::string_view) -> std::string { throw std::runtime_error("boom"); });
      },
      "环境密文生成失败: boom");
}

TEST(GenerateSitesealWithFallback, ZeroSaltsSkipTheChecks) {
  const EnvironmentCipher zero = generate_siteseal_with_fallback("X_FAIL", "d", salts_of({{2, 0}, {5, 0}}));
  EXPECT_EQ(zero.extract_account, zero.environment_cipher);  // [-1:5] is empty, a tail of 0 is everything
}

TEST(GenerateSitesealWithFallback, HugeCountIsAMemoryError) {
  try {
    generate_siteseal_with_fallback("X_FAIL", "d", salts_of({{4, std::int64_t{1} << 62}}));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::memory);  // not wrapped
  }
}

TEST(VerifySiteseal, FalseInsteadOfErrors) {
  const Salts salts = salts_of({{1, 3}, {2, 2}, {4, 4}, {5, 5}});
  const std::string digest = "76452d5a15cb93ecbe528fe612c3042f8e9c9969ecce3a0fda7607c7646f50da";
  EXPECT_TRUE(verify_siteseal(digest, kCpu, kDisk, salts));
  EXPECT_FALSE(verify_siteseal("76452D5A15CB93ECBE528FE612C3042F8E9C9969ECCE3A0FDA7607C7646F50DA", kCpu, kDisk, salts));
  EXPECT_FALSE(verify_siteseal(digest, kCpu, kDisk, Salts()));
  EXPECT_FALSE(verify_siteseal(digest, "", kDisk, salts));
}

TEST(ExtractCredentialsFromCipher, LongerTextsAndChecks) {
  const std::string cipher = std::string(64, '0') + "Z";
  const derivation::CredentialPair c = extract_credentials_from_cipher(cipher, salts_of({{1, 2}, {2, 3}, {5, 1}}));
  EXPECT_EQ(c.extract_account, "000Z");
  EXPECT_EQ(c.extract_password, std::string(19, '0') + "0Z");
  expect_error([] { extract_credentials_from_cipher(std::string(63, 'f'), Salts()); }, "环境密文格式无效");
  expect_error([] { extract_credentials_from_cipher(std::string(64, 'f'), salts_of({{1, 1}, {2, 1}})); },
               "动态盐不完整，缺少salt5");
}

}  // namespace
}  // namespace zel::siteseal
