// Decimal text to integer, accepting exactly what Python's int(text) accepts:
// surrounding white space, one sign, single underscores between digits and
// the decimal digits of every script.
#pragma once

#include <string_view>

#include "zel/bigint.h"

namespace zel {

// CPython's default limit on the digits of an int parsed from text.
inline constexpr std::size_t kMaxIntDigits = 4300;

// Throws Error(value) with Python's message for text int() rejects.
BigInt safe_int(std::string_view utf8_text);

// The Unicode version of the digit and white-space tables.
std::string_view safe_int_unicode_version();

}  // namespace zel
