/*
 * Exercises derive_credentials failures and new_unit_id. Each failure case calls
 * derive_credentials with a crafted salt set, weight text or injected hash function, then checks
 * the ErrorKind or message it throws. new_unit_id is sampled fifty times and checked against the
 * version-4 UUID form.
 */
#include "zel/mindlock.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "zel/error.h"
#include "zel/sha256.h"

namespace zel::mindlock {
namespace {

Salts salts_of(std::initializer_list<std::pair<int, std::int64_t>> values) {
  Salts salts;
  for (const auto& [number, value] : values) salts.set(number, BigInt(value));
  return salts;
}

RuleTexts rule() {
  RuleTexts r;
  r.rule_type = "RT";
  r.info_owner = "OWN";
  return r;
}

// The hashed texts and cuts themselves are checked against tests/vectors/known_answers.json
// (known_answers_test.cc).

TEST(MindlockDerive, FailuresAndTheirKinds) {
  // Returns general when the call does not throw, so a derivation that succeeds fails any
  // expectation of a specific kind.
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
  // Salt 2 of 2^40 fits in 64 bits yet is reported as memory, while 10^20 below exceeds 2^63 and
  // is reported as overflow.
  EXPECT_EQ(kind_of(salts_of({{2, std::int64_t{1} << 40}}), "", sha), ErrorKind::memory);
  Salts huge;
  huge.set(2, BigInt::from_decimal("100000000000000000000"));
  EXPECT_EQ(kind_of(huge, "", sha), ErrorKind::overflow);
  Salts wrong;
  // A salt slot can hold an Error in place of a number, and that error's type kind reaches the
  // caller.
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
  // The third group must start with 4 and the fourth with one of 8, 9, a or b.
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
