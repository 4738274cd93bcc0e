#include "zel/hex.h"

namespace zel {
namespace {

// All ones when lo <= c <= hi, else zero; c, lo and hi are in 0..255, so the
// differences are negative exactly when c is out of range.
constexpr int range_mask(int c, int lo, int hi) noexcept { return ~(((c - lo) | (hi - c)) >> 8); }

// The value of a digit in the low four bits, and all ones in bit 8 and up
// when c is no digit.
constexpr int digit_or_flag(unsigned char byte) noexcept {
  const int c = byte;
  const int decimal = range_mask(c, '0', '9');
  const int lower = range_mask(c, 'a', 'f');
  const int upper = range_mask(c, 'A', 'F');
  const int value = (decimal & (c - '0')) | (lower & (c - 'a' + 10)) | (upper & (c - 'A' + 10));
  return value | (~(decimal | lower | upper) & ~0xF);
}

// '0'..'9' for 0..9, 'a'..'f' for 10..15: (9 - n) >> 8 is all ones exactly
// when n > 9.
constexpr char hex_digit(unsigned nibble) noexcept {
  const int n = static_cast<int>(nibble);
  return static_cast<char>('0' + n + (((9 - n) >> 8) & ('a' - '0' - 10)));
}

// All ones when the digit is flagged as bad, else zero.
constexpr std::size_t bad_mask(int digit) noexcept {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(digit >> 31));
}

}  // namespace

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  std::string out(size * 2, '\0');
  char* text = out.data();
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = hex_digit(data[i] >> 4);
    text[2 * i + 1] = hex_digit(data[i] & 0x0Fu);
  }
  return out;
}

std::size_t decode_hex(std::string_view hex, std::uint8_t* out, std::size_t size) noexcept {
  std::size_t first_bad = 2 * size;
  std::size_t seen_bad = 0;  // all ones once a bad digit has been seen
  // A byte from each pair of digits; the first bad position is kept with
  // masks, so the time depends on neither the digits nor where one is bad.
  for (std::size_t i = 0; i < size; ++i) {
    const int high = digit_or_flag(static_cast<unsigned char>(hex[2 * i]));
    const int low = digit_or_flag(static_cast<unsigned char>(hex[2 * i + 1]));
    out[i] = static_cast<std::uint8_t>((high & 0xF) << 4 | (low & 0xF));
    const std::size_t high_bad = bad_mask(high);
    const std::size_t position = (high_bad & (2 * i)) | (~high_bad & (2 * i + 1));
    const std::size_t first = ~seen_bad & (high_bad | bad_mask(low));
    first_bad = (first & position) | (~first & first_bad);
    seen_bad |= first;
  }
  return first_bad;
}

}  // namespace zel
