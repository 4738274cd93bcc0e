// Internal: code point decoding and the character classes the text helpers
// share with Python's str.
#pragma once

#include <cstddef>
#include <string_view>

namespace zel::unicode {

// Decodes the code point starting at s[pos] and advances pos past it. Lenient:
// surrogates in three-byte form decode like any other code point, and a
// malformed byte decodes as itself, so every input makes progress.
char32_t next_code_point(std::string_view s, std::size_t& pos);

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// What str.isspace() says.
bool is_space(char32_t c);

// The decimal digit value of c (0..9) or -1, as unicodedata.decimal() says.
int decimal_value(char32_t c);

std::string_view table_version();

}  // namespace zel::unicode
