// Hexadecimal key decoding against a character-by-character lookup, and
// decode(encode(bytes)) round trips.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zel/hex.h"

// Compares decode_hex with a lookup in the digit list, then checks to_hex output is lowercase and
// decodes back to the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static constexpr std::string_view kDigits = "0123456789abcdefABCDEF";

  // An odd last character is outside the decoded range and is never examined.
  const std::size_t bytes = size / 2;
  std::vector<std::uint8_t> expected(bytes);
  // The index of the first non-hex character among the first 2*bytes, or 2*bytes when all are
  // valid; decode_hex must return the same.
  std::size_t expected_bad = 2 * bytes;
  for (std::size_t i = 0; i < 2 * bytes; ++i) {
    const std::size_t found = kDigits.find(input[i]);
    if (found == std::string_view::npos) {
      expected_bad = std::min(expected_bad, i);
      continue;
    }
    // Upper-case digits sit 6 places after their lower-case ones: "A" is found at 16 and gives 10.
    const auto value = static_cast<std::uint8_t>(found < 16 ? found : found - 6);
    // Even positions give the high nibble, odd positions the low one.
    expected[i / 2] = static_cast<std::uint8_t>(expected[i / 2] | (i % 2 == 0 ? value << 4 : value));
  }
  std::vector<std::uint8_t> got(bytes);
  const std::size_t bad = decode_hex(input, got.data(), bytes);
  FUZZ_CHECK(bad == expected_bad, fuzz::show(input) + " at " + std::to_string(bad));
  // The bytes are compared only when every digit was valid.
  if (bad == 2 * bytes) FUZZ_CHECK(got == expected, fuzz::show(input));

  const std::string hex = to_hex(data, size);
  FUZZ_CHECK(hex.find_first_not_of("0123456789abcdef") == std::string::npos, hex);
  std::vector<std::uint8_t> back(size);
  // All of the encoded text is valid, so the returned index is its full length.
  FUZZ_CHECK(decode_hex(hex, back.data(), size) == hex.size(), hex);
  FUZZ_CHECK(std::equal(back.begin(), back.end(), data), hex);
  return 0;
}
