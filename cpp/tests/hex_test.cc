/*
 * Tests hex encoding and decoding. to_hex writes lower-case pairs. decode_hex fills the requested
 * number of bytes and returns how many characters it got through: twice that count on success,
 * otherwise the position of the first non-digit.
 */
#include "zel/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zel {
namespace {

TEST(Hex, EncodesEveryNibbleInLowerCase) {
  const std::uint8_t bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0xFF};
  EXPECT_EQ(to_hex(bytes, sizeof bytes), "0123456789abcdef00ff");
}

TEST(Hex, DecodesAllTwentyTwoDigitForms) {
  const std::string digits = "0123456789abcdefABCDEF";
  const std::array<std::uint8_t, 22> values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    // Both bytes are prefilled with 0xA5, so a byte left unwritten would show.
    std::uint8_t out[2] = {0xA5, 0xA5};
    // "c00c" decodes to the digit's value shifted up four bits, then the value itself.
    EXPECT_EQ(decode_hex(std::string{c, '0', '0', c}, out, 2), 4u) << c;
    EXPECT_EQ(out[0], values[i] << 4) << c;
    EXPECT_EQ(out[1], values[i]) << c;
  }
}

TEST(Hex, ReportsTheFirstCharacterThatIsNoDigit) {
  // The neighbours of each digit range, controls and non-ASCII bytes.
  for (const char c : std::string("/:@G`g \x00\x7f\x80\xc3\xff", 12)) {
    std::uint8_t out[2];
    // Each string fails at its second character, so 1 is returned.
    EXPECT_EQ(decode_hex(std::string{'0', c, c, '0'}, out, 2), 1u) << static_cast<int>(c);
  }
  std::uint8_t out[3];
  EXPECT_EQ(decode_hex("00fFzZg", out, 3), 4u);
  EXPECT_EQ(decode_hex("00fF01zz", out, 3), 6u);  // only the digits asked for are read
}

}  // namespace
}  // namespace zel
