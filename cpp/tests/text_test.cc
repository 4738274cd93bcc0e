/*
 * Tests the code-point text helpers on ASCII and on a mixed string holding a two-, a four- and a
 * three-byte sequence. It covers lengths, Python-style slicing with clamped and negative bounds,
 * tail, repeat and its memory limit, reverse, indexing, code-point sums and Unicode white-space
 * stripping. It also checks that a truncated sequence at the end is handled without reading past
 * the last byte.
 */
#include "zel/text.h"

#include <gtest/gtest.h>

#include "zel/error.h"

namespace zel::text {
namespace {

// "é" is two bytes, "𝄞" four, a lone surrogate three.
constexpr std::string_view kMixed = "aé𝄞\xED\xA0\x80z";

TEST(Text, LengthCountsCodePoints) {
  EXPECT_EQ(length(""), 0);
  EXPECT_EQ(length("abc"), 3);
  // a, é, 𝄞, the lone surrogate and z count one each, so 5 rather than the 11 bytes.
  EXPECT_EQ(length(kMixed), 5);
}

// Bounds are in code points; a nullopt stop means up to the end.
struct SliceCase {
  std::int64_t start;
  std::optional<std::int64_t> stop;
  std::string_view expected;
};

class SliceTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceTest, FollowsPythonRules) {
  const SliceCase& c = GetParam();
  EXPECT_EQ(slice(kMixed, c.start, c.stop), c.expected);
}

// Worked cases on the five code points: {-2, none} starts at 5-2=3 and gives the surrogate and z;
// {-100, 1} clamps start to 0; {4, 2} has stop before start and gives empty; {5, 9} starts at the
// end.
INSTANTIATE_TEST_SUITE_P(Bounds, SliceTest,
                         ::testing::Values(SliceCase{0, std::nullopt, kMixed}, SliceCase{1, 3, "é𝄞"},
                                           SliceCase{-2, std::nullopt, "\xED\xA0\x80z"},
                                           SliceCase{-100, 1, "a"}, SliceCase{3, 100, "\xED\xA0\x80z"},
                                           SliceCase{4, 2, ""}, SliceCase{-1, 5, "z"}, SliceCase{5, 9, ""}));

TEST(Text, TailOfZeroIsWholeAndNegativeDropsFromFront) {
  EXPECT_EQ(tail("abcdef", 0), "abcdef");
  EXPECT_EQ(tail("abcdef", 2), "ef");
  EXPECT_EQ(tail("abcdef", 10), "abcdef");
  EXPECT_EQ(tail("abcdef", -2), "cdef");
  EXPECT_EQ(tail(kMixed, 3), "𝄞\xED\xA0\x80z");
}

TEST(Text, RepeatAndItsLimit) {
  EXPECT_EQ(repeat("ab", 3), "ababab");
  EXPECT_EQ(repeat("ab", 0), "");
  EXPECT_EQ(repeat("ab", -5), "");
  // Empty text gives empty for any count, so the size limit is not reached even at 2^62
  // repetitions.
  EXPECT_EQ(repeat("", std::int64_t{1} << 62), "");
  try {
    // 2 bytes times 2^40 asks for 2^41 bytes, which must raise a memory-kind Error instead of
    // allocating.
    repeat("ab", std::int64_t{1} << 40);
    FAIL() << "expected a memory error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::memory);
  }
}

TEST(Text, ReverseKeepsCodePointsWhole) {
  EXPECT_EQ(reverse("abc"), "cba");
  // Whole sequences move, so each multi-byte character keeps its byte order.
  EXPECT_EQ(reverse(kMixed), "z\xED\xA0\x80𝄞éa");
  EXPECT_EQ(reverse(""), "");
}

TEST(Text, CharAtAndSum) {
  EXPECT_EQ(char_at(kMixed, 2), "𝄞");
  EXPECT_EQ(char_at(kMixed, -1), "z");
  // Index 5 is one past the last code point, giving nullopt rather than an error.
  EXPECT_EQ(char_at(kMixed, 5), std::nullopt);
  EXPECT_EQ(code_point_sum("ab"), 97 + 98);
  // The sum adds code point values, so é counts as U+00E9 = 233 and not as its two bytes.
  EXPECT_EQ(code_point_sum("é"), 233);
}

TEST(Text, StripRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(strip(" \t\nabc \xE3\x80\x80"), "abc");  // ends with U+3000
  EXPECT_EQ(strip("\xC2\xA0"), "");                   // U+00A0
  EXPECT_EQ(strip("a b"), "a b");
}

TEST(Text, MalformedBytesNeverReadPastTheEnd) {
  const std::string_view truncated("a\xF0\x9D", 3);
  // The cut four-byte sequence has only two of its bytes, and these count as two units here, so
  // the total is 3.
  EXPECT_EQ(length(truncated), 3);
  EXPECT_EQ(slice(truncated, 1), "\xF0\x9D");
  EXPECT_EQ(reverse(truncated).size(), 3u);
}

}  // namespace
}  // namespace zel::text
