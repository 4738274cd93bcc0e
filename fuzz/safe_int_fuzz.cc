// safe_int against a plain reading of the host's int(text) rules for ASCII
// texts, and a round trip through the canonical decimal text for all texts.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zel/error.h"
#include "zel/safe_int.h"

namespace {

// The canonical decimal text int(text) gives, or nullopt where it raises.
std::optional<std::string> reference_int(std::string_view s) {
  // Only the ASCII white space of C: int() hands U+001C..U+001F to its
  // digit parser, which rejects them, although str.isspace() is true for them.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  s = s.substr(a, b - a);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string digits;
  bool after_digit = false;
  for (const char c : s) {
    if (c >= '0' && c <= '9') {
      digits += c;
      after_digit = true;
    } else if (c == '_' && after_digit) {
      after_digit = false;
    } else {
      return std::nullopt;
    }
  }
  if (digits.empty() || !after_digit || digits.size() > zel::kMaxIntDigits) return std::nullopt;
  const std::size_t nonzero = digits.find_first_not_of('0');
  if (nonzero == std::string::npos) return std::string("0");
  return (negative ? "-" : "") + digits.substr(nonzero);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool ascii = std::all_of(input.begin(), input.end(), [](char c) { return (c & 0x80) == 0; });
  const auto want = ascii ? reference_int(input) : std::nullopt;
  try {
    const BigInt got = safe_int(input);
    if (ascii) FUZZ_CHECK(want && got.text() == *want, fuzz::show(input) + " gave " + got.text());
    FUZZ_CHECK(safe_int(got.text()) == got, got.text());
    FUZZ_CHECK(BigInt::from_decimal(got.text()) == got, got.text());
    if (auto small = got.to_int64()) FUZZ_CHECK(BigInt(*small) == got, got.text());
  } catch (const Error& e) {
    FUZZ_CHECK(e.kind() == ErrorKind::value, e.message());
    if (ascii) FUZZ_CHECK(!want, fuzz::show(input) + " rejected: " + e.message());
  }
  return 0;
}
