// The code-point text operations against the same operations on a decoded
// vector of code points, with the host's slicing rules written out.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "zel/error.h"
#include "zel/text.h"

namespace {

using zel::fuzz::CodePoints;

// The bound a fuzzed byte stands for: small values around the text's length,
// or one of the extremes a caller may pass.
std::int64_t bound(std::uint8_t b) {
  switch (b) {
    case 0x80: return std::numeric_limits<std::int64_t>::min();
    case 0x81: return std::numeric_limits<std::int64_t>::min() + 1;
    case 0x7f: return std::numeric_limits<std::int64_t>::max();
    default: return static_cast<std::int8_t>(b);
  }
}

std::int64_t clamp_index(std::int64_t i, std::int64_t len) {
  if (i < 0) i = i < -len ? 0 : i + len;
  return std::min(i, len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zel;
  if (size < 3) return 0;
  const std::int64_t a = bound(data[0]);
  const std::int64_t b = bound(data[1]);
  const std::int64_t reps = static_cast<std::int8_t>(data[2]) % 5;
  const std::string_view s(reinterpret_cast<const char*>(data + 3), size - 3);

  FUZZ_CHECK(text::is_ascii(s) == std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; }), fuzz::show(s));
  const auto decoded = fuzz::decode_utf8(s, true);
  if (!decoded) return 0;  // the operations take host texts only
  const CodePoints& cp = *decoded;
  const auto len = static_cast<std::int64_t>(cp.size());

  FUZZ_CHECK(text::length(s) == len, fuzz::show(s));

  std::int64_t sum = 0;
  for (const char32_t c : cp) sum += c;
  FUZZ_CHECK(text::code_point_sum(s) == sum, fuzz::show(s));

  const std::int64_t from = clamp_index(a, len);
  const std::int64_t to = clamp_index(b, len);
  const std::string want_slice =
      from < to ? fuzz::encode_utf8(cp, static_cast<std::size_t>(from), static_cast<std::size_t>(to)) : std::string();
  FUZZ_CHECK(text::slice(s, a, b) == want_slice, fuzz::show(s) + " [" + std::to_string(a) + ":" + std::to_string(b) + "]");
  FUZZ_CHECK(text::slice(s, a) == fuzz::encode_utf8(cp, static_cast<std::size_t>(from)), fuzz::show(s));

  // tail(n) is s[-n:]; for n = INT64_MIN the start, 2**63, is past any end.
  const std::int64_t t = a == std::numeric_limits<std::int64_t>::min() ? len : clamp_index(-a, len);
  FUZZ_CHECK(text::tail(s, a) == fuzz::encode_utf8(cp, static_cast<std::size_t>(t)),
             fuzz::show(s) + " tail " + std::to_string(a));

  const auto at = text::char_at(s, b);
  const bool in_range = b >= -len && b < len;
  FUZZ_CHECK(at.has_value() == in_range, fuzz::show(s) + " at " + std::to_string(b));
  if (in_range) {
    const auto i = static_cast<std::size_t>(b < 0 ? b + len : b);
    FUZZ_CHECK(*at == fuzz::encode_utf8(cp, i, i + 1), fuzz::show(s));
  }

  CodePoints backwards(cp.rbegin(), cp.rend());
  const std::string reversed = text::reverse(s);
  FUZZ_CHECK(reversed == fuzz::encode_utf8(backwards), fuzz::show(s));
  FUZZ_CHECK(text::reverse(reversed) == s, fuzz::show(s));

  FUZZ_CHECK(text::strip(s) == fuzz::py_strip(cp), fuzz::show(s) + " stripped to " + fuzz::show(text::strip(s)));

  std::string want_repeat;
  for (std::int64_t i = 0; i < reps; ++i) want_repeat += s;
  FUZZ_CHECK(text::repeat(s, reps) == want_repeat, fuzz::show(s));
  std::string appended = "x";
  text::append_repeated(appended, s, reps);
  FUZZ_CHECK(appended == "x" + want_repeat, fuzz::show(s));
  return 0;
}
