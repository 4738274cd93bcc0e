#include "zel/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "unicode.h"
#include "zel/error.h"

namespace zel::text {
namespace {

// Byte offset of code point index i (0 <= i <= length) in s.
std::size_t byte_offset(std::string_view s, std::int64_t i, bool ascii) {
  if (ascii) return static_cast<std::size_t>(i);
  std::size_t pos = 0;
  for (std::int64_t n = 0; n < i && pos < s.size(); ++n) unicode::next_code_point(s, pos);
  return pos;
}

std::int64_t clamp_bound(std::int64_t bound, std::int64_t length) {
  if (bound < 0) bound += length;
  return std::clamp<std::int64_t>(bound, 0, length);
}

}  // namespace

bool is_ascii(std::string_view s) {
  // Eight bytes at a time: every slice and length asks this first.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  std::uint64_t seen = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    seen |= word;
  }
  for (; i < s.size(); ++i) seen |= static_cast<unsigned char>(s[i]);
  return (seen & kHighBits) == 0;
}

std::int64_t length(std::string_view s) {
  if (is_ascii(s)) return static_cast<std::int64_t>(s.size());
  std::int64_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) unicode::next_code_point(s, pos);
  return n;
}

void check_repeated_size(std::size_t current, std::string_view s, std::int64_t n) {
  const auto size = static_cast<std::int64_t>(s.size());
  if (n > (kMaxBuiltTextBytes - static_cast<std::int64_t>(current)) / size) {
    throw Error(ErrorKind::memory, "repeated text too large: " + std::to_string(n) + " copies of " +
                                       std::to_string(size) + " bytes");
  }
}

std::string repeat(std::string_view s, std::int64_t n) {
  std::string out;
  append_repeated(out, s, n);
  return out;
}

std::string_view slice(std::string_view s, std::int64_t start, std::optional<std::int64_t> stop) {
  const bool ascii = is_ascii(s);
  const std::int64_t len = ascii ? static_cast<std::int64_t>(s.size()) : length(s);
  const std::int64_t a = clamp_bound(start, len);
  const std::int64_t b = stop ? clamp_bound(*stop, len) : len;
  if (a >= b) return {};
  const std::size_t from = byte_offset(s, a, ascii);
  const std::size_t to = from + byte_offset(s.substr(from), b - a, ascii);
  return s.substr(from, to - from);
}

std::string_view tail(std::string_view s, std::int64_t n) {
  // -INT64_MIN does not exist; its start, 2**63, lies past any end as INT64_MAX does.
  return slice(s, n == 0 ? 0 : n == INT64_MIN ? INT64_MAX : -n);
}

std::optional<std::string_view> char_at(std::string_view s, std::int64_t i) {
  const bool ascii = is_ascii(s);
  const std::int64_t len = ascii ? static_cast<std::int64_t>(s.size()) : length(s);
  if (i < 0) i += len;
  if (i < 0 || i >= len) return std::nullopt;
  if (ascii) return s.substr(static_cast<std::size_t>(i), 1);
  return slice(s, i, i + 1);
}

std::string reverse(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && unicode::is_continuation(static_cast<unsigned char>(s[start])) && end - start < 4) --start;
    // A run of continuation bytes without a proper lead is reversed byte by byte.
    std::size_t pos = start;
    unicode::next_code_point(s, pos);
    if (pos != end) start = end - 1;
    out.append(s.substr(start, end - start));
    end = start;
  }
  return out;
}

std::int64_t code_point_sum(std::string_view s) {
  std::int64_t sum = 0;
  if (is_ascii(s)) {
    for (const char c : s) sum += c;
    return sum;
  }
  for (std::size_t pos = 0; pos < s.size();) sum += unicode::next_code_point(s, pos);
  return sum;
}

std::string_view strip(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!unicode::is_space(unicode::next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && unicode::is_continuation(static_cast<unsigned char>(s[start]))) --start;
    std::size_t pos = start;
    const char32_t c = unicode::next_code_point(s, pos);
    if (pos != end || !unicode::is_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string repr(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_code_point(text, pos);
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out += quote;
  return out;
}

std::size_t first_invalid_utf8(std::string_view bytes, bool allow_surrogates) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = begin + bytes.size();
  const unsigned char* p = begin;
  while (p < end) {
    // Plain ASCII runs, the usual content, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::size_t extra = 0;
    unsigned char low = 0x80;  // allowed range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;  // no overlong forms
      if (lead == 0xED && !allow_surrogates) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return static_cast<std::size_t>(p - begin);
    }
    bool valid = static_cast<std::size_t>(end - p) > extra && p[1] >= low && p[1] <= high;
    for (std::size_t i = 2; valid && i <= extra; ++i) valid = (p[i] & 0xC0) == 0x80;
    if (!valid) return static_cast<std::size_t>(p - begin);
    p += extra + 1;
  }
  return std::string_view::npos;
}

}  // namespace zel::text
