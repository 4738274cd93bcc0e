#include "zel/tracehash.h"

#include <gtest/gtest.h>

#include "zel/error.h"

namespace zel::tracehash {
namespace {

Salts ten(const std::array<std::int64_t, 10>& values) {
  Salts salts;
  for (int n = 1; n <= 10; ++n) salts.set(n, BigInt(values[static_cast<std::size_t>(n - 1)]));
  salts.set_size(10);
  return salts;
}

// The environment cipher of the golden case: sha256("environment").
constexpr std::string_view kSiteseal = "ba5285161ba6eed0085fb13784ce5c92f70ebc268b94fd66aa1d68a32884204d";

InfoFields golden_fields() {
  InfoFields fields;
  fields.info_type = "account";
  fields.info_owner = "alice";
  fields.diff_1 = "d1";
  fields.diff_2 = "";
  fields.diff_3 = "d3";
  fields.ext_fields = {{"b", "x"}, {"a", "y"}, {"c", ""}};
  fields.siteseal = kSiteseal;
  fields.weight_param = BigInt::from_decimal("1765432189876543210");
  fields.salts = ten({2, 3, 4, 5, 6, 7, 8, 9, 1, 2});
  return fields;
}

TEST(GenerateTracehash, Golden) {
  // hashlib over "account"*8 + siteseal*3 + "alice" + "d1"*4 + "d3"*6 + "y"*4 + "x"*5.
  EXPECT_EQ(generate_tracehash(golden_fields()), "5c96164dd0b5a14194c5b64689c38cec1b1cde810698ad0486b7b7db0ae91511");
}

TEST(GenerateTracehash, CombinedTextGoesToTheGivenHash) {
  InfoFields fields;
  fields.info_type = "T";
  fields.info_owner = "O";
  fields.diff_2 = "D";
  fields.siteseal = "S";
  fields.weight_param = BigInt(-123456789012);  // 9th character "8"
  fields.salts = ten({1, 0, 1, 3, 1, 1, 1, 1, 1, 1});
  std::string seen;
  EXPECT_EQ(generate_tracehash(fields,
                               [&](std::string_view text) {
                                 seen = text;
                                 return std::string("digest");
                               }),
            "digest");
  EXPECT_EQ(seen, "TTTTTTTT" "O" "DDD");  // salt2 = 0 drops the environment cipher
}

TEST(GenerateTracehash, ChecksInOrder) {
  InfoFields fields;
  try {
    generate_tracehash(fields);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::value);
    EXPECT_EQ(e.message(), "初始环境密文未初始化");
  }
  fields.siteseal = "S";
  fields.weight_param = BigInt(5);
  fields.salts = Salts();
  try {
    generate_tracehash(fields);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "权重参数或动态盐未初始化");
  }
}

TEST(ExtractAccountPassword, GoldenAndZeroSalts) {
  const std::string digest = "5c96164dd0b5a14194c5b64689c38cec1b1cde810698ad0486b7b7db0ae91511";
  const derivation::CredentialPair pair = extract_account_password(digest, ten({2, 3, 4, 5, 6, 7, 8, 9, 1, 2}));
  EXPECT_EQ(pair.extract_account, "164dd11");
  EXPECT_EQ(pair.extract_password, "64dd0b5511");
  const derivation::CredentialPair zeros = extract_account_password(digest, ten({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(zeros.extract_account, "5c961" "1");
  EXPECT_EQ(zeros.extract_password, "5c96164" "1");
  const derivation::CredentialPair short_text = extract_account_password("abc", Salts());
  EXPECT_EQ(short_text.extract_account, "abcc");
  EXPECT_EQ(short_text.extract_password, "abcc");
}

}  // namespace
}  // namespace zel::tracehash
