// Decimal text to integer, accepting exactly what Python's int(text) accepts:
// surrounding white space, one sign, single underscores between digits and
// the decimal digits of every script, as of the Unicode version of the tables
// here (safe_int_unicode_version()) and CPython's default digit limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zel/bigint.h"

namespace zel {

// CPython's default limit on the digits of an int parsed from text.
inline constexpr std::size_t kMaxIntDigits = 4300;

// Throws Error(value) with Python's message for text int() rejects.
BigInt safe_int(std::string_view utf8_text);

// The value of the commonest text, one optional sign and 1 to 18 ASCII
// digits, which safe_int would give as well; nullopt for any other text. It
// allocates nothing, for callers on a hot path.
std::optional<std::int64_t> plain_decimal(std::string_view text) noexcept;

// The smallest digit limit an interpreter accepts (besides 0, no limit): a
// text of at most this many bytes is within every limit.
inline constexpr std::size_t kMinIntDigitsLimit = 640;

// An embedding interpreter's own int(text), for the texts where its Unicode
// database or its current digit limit could differ from the tables here. It
// throws Error(value) where int() raises ValueError.
using HostIntParser = BigInt (*)(std::string_view utf8_text);

// Once set, safe_int hands every text that is not plain ASCII or is longer
// than kMinIntDigitsLimit bytes to `parser`; shorter ASCII texts, where no
// table or limit is involved, stay here. nullptr restores the tables.
void set_host_int_parser(HostIntParser parser);

// Whether safe_int reads `utf8_text` itself even when a host parser is set.
bool safe_int_reads_itself(std::string_view utf8_text);

// The Unicode version of the digit and white-space tables.
std::string_view safe_int_unicode_version();

}  // namespace zel
