// Text operations on UTF-8, counted in code points as the host counts str
// characters. A surrogate code point arrives as its three-byte form and
// counts as one character like any other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::text {

bool is_ascii(std::string_view s);

// Number of code points.
std::int64_t length(std::string_view s);

// Largest text a repetition may build; beyond it Error(memory) is raised
// before anything is allocated.
inline constexpr std::int64_t kMaxBuiltTextBytes = std::int64_t{1} << 31;

// s written n times in a row; empty for n <= 0.
std::string repeat(std::string_view s, std::int64_t n);
// Raises Error(memory) when n copies of s after `current` bytes would pass
// kMaxBuiltTextBytes.
void check_repeated_size(std::size_t current, std::string_view s, std::int64_t n);
// Appends s written n times to out (any std::basic_string of char).
template <class String>
void append_repeated(String& out, std::string_view s, std::int64_t n) {
  if (n <= 0 || s.empty()) return;
  check_repeated_size(out.size(), s, n);
  out.reserve(out.size() + static_cast<std::size_t>(n) * s.size());
  for (std::int64_t i = 0; i < n; ++i) out.append(s);
}

// s[start:stop] with Python's rules: negative bounds count from the end,
// both are clamped to 0..length, start >= stop gives "". No stop means length.
std::string_view slice(std::string_view s, std::int64_t start,
                       std::optional<std::int64_t> stop = std::nullopt);

// s[-n:]: the last n code points for n >= 1, all of s for n == 0, s without
// its first |n| code points for n < 0.
std::string_view tail(std::string_view s, std::int64_t n);

// The code point at position i (0-based, negative counts from the end), as
// its UTF-8 bytes; nullopt when out of range.
std::optional<std::string_view> char_at(std::string_view s, std::int64_t i);

// Code points in reverse order.
std::string reverse(std::string_view s);

// Sum of the code points.
std::int64_t code_point_sum(std::string_view s);

// Python's str.strip() with no argument: removes Unicode white space.
std::string_view strip(std::string_view s);

// Python's repr() of the text, close enough for an error message: quotes,
// backslashes, control characters and surrogates are escaped.
std::string repr(std::string_view s);

// The position of the first byte that starts no valid UTF-8 sequence, or
// npos. Strict as Python's decoder: no overlong forms, nothing past
// U+10FFFF; the three-byte forms of U+D800..U+DFFF are valid only with
// `allow_surrogates` (Python's "surrogatepass").
std::size_t first_invalid_utf8(std::string_view bytes, bool allow_surrogates);

// UTF-8 as Python's "surrogatepass" decoder accepts it.
inline bool is_utf8_surrogatepass(std::string_view bytes) {
  return first_invalid_utf8(bytes, true) == std::string_view::npos;
}

}  // namespace zel::text
