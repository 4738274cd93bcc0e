#include "zel/safe_int.h"

#include <gtest/gtest.h>

#include "zel/error.h"

namespace zel {
namespace {

struct Accepted {
  std::string_view text;
  std::string_view value;
};

class SafeIntAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(SafeIntAccepts, LikePythonInt) { EXPECT_EQ(safe_int(GetParam().text).text(), GetParam().value); }

// The hot path answers only for a sign and up to 18 ASCII digits, and then as safe_int does.
TEST_P(SafeIntAccepts, PlainDecimalAnswersOnlyWhatItMay) {
  const std::string_view text = GetParam().text;
  const std::optional<std::int64_t> plain = plain_decimal(text);
  const bool plain_form = text.find_first_of(" _") == std::string_view::npos && text.size() <= 19 &&
                          static_cast<unsigned char>(text[0]) < 0x80;
  EXPECT_EQ(plain.has_value(), plain_form) << text;
  if (plain) EXPECT_EQ(plain, safe_int(text).to_int64());
}

TEST(SafeInt, PlainDecimalAtItsEdges) {
  EXPECT_EQ(plain_decimal("999999999999999999"), 999999999999999999);
  EXPECT_EQ(plain_decimal("-000000000000000001"), -1);
  EXPECT_EQ(plain_decimal("1000000000000000000"), std::nullopt);  // 19 digits: safe_int's
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SafeIntAccepts,
    ::testing::Values(Accepted{"0", "0"}, Accepted{"9", "9"}, Accepted{"  -0012  ", "-12"}, Accepted{"+7", "7"},
                      Accepted{"-0", "0"}, Accepted{"1_000", "1000"}, Accepted{"0_0", "0"},
                      Accepted{"\xD9\xA3_\xD9\xA3", "33"},           // Arabic-Indic digits with an underscore
                      Accepted{"\xEF\xBC\x91\xEF\xBC\x92", "12"},    // full-width digits
                      Accepted{"\xC2\xA0" "5\xE3\x80\x80", "5"},     // U+00A0 and U+3000 around
                      Accepted{"\xC2\x85" "5", "5"},                 // U+0085
                      Accepted{"123456789012345678901234567890", "123456789012345678901234567890"}));

class SafeIntRejects : public ::testing::TestWithParam<std::string_view> {};

TEST_P(SafeIntRejects, WithAValueError) {
  EXPECT_EQ(plain_decimal(GetParam()), std::nullopt);
  try {
    safe_int(GetParam());
    FAIL() << "accepted " << GetParam();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::value);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, SafeIntRejects,
                         ::testing::Values("", " ", "-", "+-1", "_1", "1_", "1__0", "+_1", "1 0", "0x10", "1.0",
                                           "\x1c" "5",  // ASCII separators are not white space for int()
                                           "\x7f", "a", std::string_view("1\0", 2), "\xED\xA0\x80"));

TEST(SafeInt, MessageQuotesTheText) {
  try {
    safe_int("ab'c");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "invalid literal for int() with base 10: \"ab'c\"");
  }
}

TEST(SafeInt, DigitLimitMatchesCPython) {
  EXPECT_EQ(safe_int(std::string(kMaxIntDigits, '7')).text_length(), kMaxIntDigits);
  EXPECT_THROW(safe_int(std::string(kMaxIntDigits + 1, '7')), Error);
}

// A host parser that answers 42 for any text, so the test sees who parsed.
BigInt answer_42(std::string_view) { return BigInt(42); }

TEST(SafeInt, HostParserTakesNonAsciiAndLongTextsOnly) {
  set_host_int_parser(&answer_42);
  const std::string at_limit(kMinIntDigitsLimit, '7');
  EXPECT_EQ(safe_int("  -12 ").text(), "-12");
  EXPECT_EQ(safe_int(at_limit).text(), at_limit);
  EXPECT_THROW(safe_int("x"), Error);                       // short ASCII: the core's verdict
  EXPECT_EQ(safe_int("\xEF\xBC\x91").text(), "42");          // full-width 1
  EXPECT_EQ(safe_int(at_limit + "7").text(), "42");
  set_host_int_parser(nullptr);
  EXPECT_EQ(safe_int("\xEF\xBC\x91").text(), "1");
}

}  // namespace
}  // namespace zel
