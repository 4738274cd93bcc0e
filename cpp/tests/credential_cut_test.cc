#include "zel/credential_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::derivation {
namespace {

const std::string kHex = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";

TEST(Cut, SliceThenTail) {
  EXPECT_EQ(cut(kHex, 1, 5, 4), "1234CDEF");
  EXPECT_EQ(cut(kHex, 5, 5, 1), "F");              // empty head
  EXPECT_EQ(cut(kHex, -1, 5, 1), "F");             // [-1:5] is empty
  EXPECT_EQ(cut(kHex, 62, std::nullopt, 0), "EF" + kHex);  // a tail of 0 is the whole text
  EXPECT_EQ(cut(kHex, 0, 3, -60), "012CDEF");      // a negative tail drops the first |n|
  EXPECT_EQ(cut("abc", -100, 100, 100), "abcabc");  // bounds clamp
  EXPECT_EQ(cut("", 0, 5, 3), "");
}

TEST(Cut, CountsCodePoints) {
  const std::string text = "\xC3\xA9" "a\xF0\x9F\x98\x80" "b";  // é a 😀 b
  EXPECT_EQ(cut(text, 1, 3, 2), "a\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(cut(text, 0, 1, 1), "\xC3\xA9" "b");
}

TEST(CutFromStart, RestartsPastTheEndAndClampsTheStop) {
  EXPECT_EQ(cut_from_start("abcdef", 6, 20, 1), "abcdeff");  // start >= length becomes 0
  EXPECT_EQ(cut_from_start("abcdef", 2, 20, 0), "cdefabcdef");
  EXPECT_EQ(cut_from_start(kHex, 8, 25, 5), kHex.substr(8, 17) + kHex.substr(59));
}

}  // namespace
}  // namespace zel::derivation
