/*
 * Checks the record helpers: JSON string escaping byte by byte, the one-line JSON form of a whole
 * record, the validation rules, the 64-hex-digit pattern and the short description. Each test
 * starts from valid_record and changes one thing, so a failing expectation points at the single
 * rule that rejects or reshapes it.
 */
#include "zel/recordcase.h"

#include <gtest/gtest.h>

#include <string>

#include "zel/error.h"

namespace zel::recordcase {
namespace {

using namespace std::string_literals;

// 64 lowercase hex digits, the length the hex pattern accepts; kDigest.substr(1) and kDigest + "0"
// probe 63 and 65 digits.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Valid as built: all six texts are non-empty, the last three are hex digests, and key_version
// keeps its default, which describe shows as 1 and validate accepts while 2 is refused.
Record valid_record() {
  Record r;
  r.texts = {"T", "O", "P", kDigest, kDigest, kDigest};
  return r;
}

// append_json_string appends to out, so out starts empty and each case compares one whole quoted
// string.
std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(RecordCaseJson, EscapesLikePythonJsonDumps) {
  EXPECT_EQ(json_string("plain"), "\"plain\"");
  EXPECT_EQ(json_string("q\"b\\"), R"("q\"b\\")");
  EXPECT_EQ(json_string("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  // The s suffix keeps the leading NUL byte in the string; a plain char pointer would end there.
  EXPECT_EQ(json_string("\0\x01\x1f"s), R"("\u0000\u0001\u001f")");
  EXPECT_EQ(json_string("\x7f/"), "\"\x7f/\"");  // DEL and slash stay as they are
  // Non-ASCII, astral and lone-surrogate bytes are copied unchanged.
  EXPECT_EQ(json_string("\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80"), "\"\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80\"");
}

// A special byte goes into 19 'a's at each of 20 positions, from the first byte to past the last,
// so any slip in the escaping loop at a boundary shows up; pos 19 puts it at the very end.
TEST(RecordCaseJson, EscapesAtEveryPositionOfLongTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\0"s, "\\u0000"}, {"\x1f", "\\u001f"}, {"\n", "\\n"},
      {"\x7f", "\x7f"}, {"\x80", "\x80"}, {" ", " "}, {"!", "!"}, {"]", "]"}, {"\xff", "\xff"}};
  for (const auto& [special, escaped] : cases) {
    for (std::size_t pos = 0; pos < 20; ++pos) {
      std::string text(19, 'a');
      text.insert(pos, special);
      // The expected text is the prefix, the escaped form in place of the special bytes, then the
      // rest after them, all in quotes.
      const std::string expected = "\"" + text.substr(0, pos) + escaped + text.substr(pos + special.size()) + "\"";
      EXPECT_EQ(json_string(text), expected) << pos;
    }
  }
}

TEST(RecordCaseJson, WholeRecordOnOneLine) {
  Record r = valid_record();
  r.key_version = BigInt::from_decimal("-123456789012345678901234567890");
  // key_version is written as a bare JSON number with every digit and its sign, not as a string.
  EXPECT_EQ(to_json(r), "{\"info_type\": \"T\", \"info_owner\": \"O\", \"info_plaintext\": \"P\", "
                        "\"extract_account\": \"" + kDigest + "\", \"extract_password\": \"" + kDigest +
                        "\", \"hardware_hash\": \"" + kDigest +
                        "\", \"key_version\": -123456789012345678901234567890}");
}

TEST(RecordCaseValidate, EveryRule) {
  EXPECT_TRUE(validate(valid_record()));
  // Clearing any one of the six texts is enough to make the record invalid.
  for (std::size_t field = 0; field < 6; ++field) {
    Record r = valid_record();
    r.texts[field].clear();
    EXPECT_FALSE(validate(r)) << field;
  }
  Record upper = valid_record();
  // Uppercase hex digits pass as well.
  upper.hardware_hash() = std::string(64, 'F');
  EXPECT_TRUE(validate(upper));
  Record version2 = valid_record();
  version2.key_version = BigInt(2);
  EXPECT_FALSE(validate(version2));
}

TEST(RecordCaseValidate, HexPatternAsReMatchReadsIt) {
  EXPECT_TRUE(matches_hex_pattern(kDigest));
  // A single trailing newline is accepted but two are not, nor a 65th digit, a non-hex digit or 63
  // digits with a newline.
  EXPECT_TRUE(matches_hex_pattern(kDigest + "\n"));
  EXPECT_FALSE(matches_hex_pattern(kDigest + "\n\n"));
  EXPECT_FALSE(matches_hex_pattern(kDigest + "0"));
  EXPECT_FALSE(matches_hex_pattern(kDigest.substr(1)));
  EXPECT_FALSE(matches_hex_pattern(kDigest.substr(1) + "g"));
  EXPECT_FALSE(matches_hex_pattern(kDigest.substr(1) + "\n"));
}

// Only type, owner and version appear; the plaintext and the three digests are left out.
TEST(RecordCaseDescribe, LeavesOutContentAndDigests) {
  Record r = valid_record();
  r.info_plaintext() = "secret";
  EXPECT_EQ(describe(r), "RecordCase(type=T, owner=O, version=1)");
}

}  // namespace
}  // namespace zel::recordcase
