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

// '0'..'9' for 0..9, 'a'..'f' for 10..15.
constexpr char hex_digit(unsigned nibble) noexcept {
  const int n = static_cast<int>(nibble);
  return static_cast<char>('0' + n + (range_mask(n, 10, 15) & ('a' - '0' - 10)));
}

}  // namespace

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  std::string out(size * 2, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = hex_digit(data[i] >> 4);
    out[2 * i + 1] = hex_digit(data[i] & 0x0Fu);
  }
  return out;
}

std::size_t decode_hex(std::string_view hex, std::uint8_t* out, std::size_t size) noexcept {
  std::size_t first_bad = 2 * size;
  std::size_t seen_bad = 0;  // all ones once a bad digit has been seen
  for (std::size_t i = 0; i < 2 * size; ++i) {
    const int d = digit_or_flag(static_cast<unsigned char>(hex[i]));
    // All ones for the first bad digit only (d is negative when flagged).
    const std::size_t first = ~seen_bad & static_cast<std::size_t>(static_cast<std::ptrdiff_t>(d >> 31));
    first_bad = (first & i) | (~first & first_bad);
    seen_bad |= first;
    const unsigned shift = 4 * static_cast<unsigned>(1 - i % 2);  // high nibble first
    out[i / 2] = static_cast<std::uint8_t>((out[i / 2] & (0xF0u >> shift)) | static_cast<unsigned>(d & 0xF) << shift);
  }
  return first_bad;
}

}  // namespace zel
