#include "zel/tracehash.h"

#include <gtest/gtest.h>

#include "zel/error.h"

namespace zel::tracehash {
namespace {

// The digests and cuts themselves are checked against tests/vectors/known_answers.json (known_answers_test.cc).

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

}  // namespace
}  // namespace zel::tracehash
