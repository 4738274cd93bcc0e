#include "unicode.h"

#include <algorithm>
#include <iterator>

namespace zel::unicode {
namespace {
#include "unicode_tables.inc"
}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  std::size_t extra = 0;
  char32_t c = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    extra = 3;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    extra = 2;
    c = lead & 0x0F;
  } else if (lead >= 0xC0) {
    extra = 1;
    c = lead & 0x1F;
  }
  if (extra == 0 || lead >= 0xF8 || pos + extra >= s.size()) {
    ++pos;
    return lead;
  }
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto byte = static_cast<unsigned char>(s[pos + i]);
    if (!is_continuation(byte)) {
      ++pos;
      return lead;
    }
    c = (c << 6) | (byte & 0x3F);
  }
  pos += extra + 1;
  return c;
}

bool is_space(char32_t c) {
  return std::binary_search(std::begin(kWhiteSpace), std::end(kWhiteSpace), c);
}

int decimal_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c < 0x80) return -1;
  // The last run of ten that starts at or before c.
  const auto* it = std::upper_bound(std::begin(kDecimalZeros), std::end(kDecimalZeros), c);
  if (it == std::begin(kDecimalZeros)) return -1;
  const char32_t zero = *(it - 1);
  return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

std::string_view table_version() { return kUnicodeVersion; }

}  // namespace zel::unicode
