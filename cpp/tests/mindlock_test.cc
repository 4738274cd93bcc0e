#include "zel/mindlock.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

#include "zel/error.h"
#include "zel/sha256.h"

namespace zel::mindlock {
namespace {

Salts salts_of(std::initializer_list<std::pair<int, std::int64_t>> values) {
  Salts salts;
  for (const auto& [number, value] : values) salts.set(number, BigInt(value));
  return salts;
}

// A hash that records its inputs and answers with SHA-256.
struct Recorder {
  std::vector<std::string> inputs;
  derivation::HashFunction function() {
    return [this](std::string_view text) {
      inputs.emplace_back(text);
      return sha256_hex(text);
    };
  }
};

RuleTexts rule() {
  RuleTexts r;
  r.rule_type = "RT";
  r.info_owner = "OWN";
  return r;
}

TEST(MindlockDerive, HashInputAndCutsWithAllSaltsOne) {
  Recorder recorder;
  const derivation::CredentialPair c = derive_credentials(rule(), kRigmark, "3234567859", Salts(), recorder.function());
  ASSERT_EQ(recorder.inputs.size(), 1u);
  EXPECT_EQ(recorder.inputs[0], "RTRTRTRTRTDISK_ID_PLACEHOLDEROWN");  // 9th digit 5
  const std::string digest = sha256_hex(recorder.inputs[0]);
  EXPECT_EQ(c.extract_account, digest.substr(2, 5) + digest.back());   // 1st digit 3
  EXPECT_EQ(c.extract_password, digest.substr(2, 7) + digest.back());
}

TEST(MindlockDerive, SaltsRepeatDiffsAndExtensionFields) {
  Recorder recorder;
  RuleTexts r;
  r.diffs = {"a", "b", "c"};
  r.ext_fields[0] = "x";   // salt3
  r.ext_fields[8] = "y";   // salt2
  r.ext_fields[29] = "z";  // salt1
  const Salts salts = salts_of({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
  derive_credentials(r, "|d|", "", salts, recorder.function());
  EXPECT_EQ(recorder.inputs.at(0), "ddd" "aaaa" "bbbbb" "cccccc" "xxxx" "yyy" "zz");
}

TEST(MindlockDerive, WeightPositions) {
  const derivation::HashFunction sha = [](std::string_view text) { return sha256_hex(text); };
  const std::string digest = sha256_hex("");  // nothing to hash: empty rule and fingerprint
  const auto account = [&](std::string_view weight, std::int64_t salt4) {
    return derive_credentials(RuleTexts(), "", weight, salts_of({{4, salt4}}), sha).extract_account;
  };
  const auto from = [&](std::size_t start) { return digest.substr(start, 5) + digest.back(); };
  EXPECT_EQ(account("7350", 4), from(0));   // digit 0 counts as 1
  EXPECT_EQ(account("735", 4), from(0));    // shorter than salt4
  EXPECT_EQ(account("1239", 0), from(8));   // salt 0 reads the last digit
  EXPECT_EQ(account("9123", -3), from(8));  // negative salts count from the end
  EXPECT_THROW(account("9123", -10), Error);
}

TEST(MindlockDerive, FailuresAndTheirKinds) {
  const auto kind_of = [](const Salts& salts, std::string_view weight, derivation::HashFunction hash) {
    try {
      derive_credentials(rule(), kRigmark, weight, salts, hash);
    } catch (const Error& e) {
      return e.kind();
    }
    return ErrorKind::general;
  };
  const derivation::HashFunction sha = [](std::string_view text) { return sha256_hex(text); };
  EXPECT_EQ(kind_of(Salts(), "", [](std::string_view) { return std::string(63, 'a'); }), ErrorKind::value);
  EXPECT_EQ(kind_of(Salts(), "12345678x", sha), ErrorKind::value);  // safe_int of the 9th character
  EXPECT_EQ(kind_of(salts_of({{4, -100}}), "123", sha), ErrorKind::index);
  EXPECT_EQ(kind_of(salts_of({{2, std::int64_t{1} << 40}}), "", sha), ErrorKind::memory);
  Salts huge;
  huge.set(2, BigInt::from_decimal("100000000000000000000"));
  EXPECT_EQ(kind_of(huge, "", sha), ErrorKind::overflow);
  Salts wrong;
  wrong.set(2, Error(ErrorKind::type, "salt2 must be an int, not 'float'"));
  EXPECT_EQ(kind_of(wrong, "", sha), ErrorKind::type);
}

TEST(MindlockDerive, HashFailureMessage) {
  try {
    derive_credentials(rule(), kRigmark, "", Salts(), [](std::string_view) { return std::string(); });
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "哈希计算失败");
  }
}

TEST(MindlockUnitId, Version4Uuids) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_unit_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace zel::mindlock
