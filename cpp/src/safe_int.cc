/*
 * Turns decimal text into a BigInt the way Python's int() reads a str. Short signed ASCII numbers
 * take the plain_decimal path with no BigInt parsing. Long or non-ASCII text goes to a host
 * parser, if one has been set with set_host_int_parser. Otherwise the text is mapped to ASCII, and
 * signs, underscores, white space and the digit limit are checked here before
 * BigInt::from_decimal.
 */
#include "zel/safe_int.h"

#include <atomic>
#include <string>

#include "host_messages.h"
#include "unicode.h"
#include "zel/error.h"
#include "zel/text.h"

namespace zel {
namespace {

bool is_ascii_space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

[[noreturn]] void invalid_literal(std::string_view text) {
  throw Error(ErrorKind::value, host_messages::invalid_int_literal(text));
}

// Store uses release and load uses acquire, so a thread that sees the parser also sees whatever
// was set up before it was stored.
std::atomic<HostIntParser> host_int_parser{nullptr};

}  // namespace

bool safe_int_reads_itself(std::string_view text) {
  // Text longer than kMinIntDigitsLimit, or holding any byte of 0x80 or above, is left to the host
  // parser when one is set.
  if (text.size() > kMinIntDigitsLimit) return false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::optional<std::int64_t> plain_decimal(std::string_view text) noexcept {
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  // 18 digits stay below 2**63.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

void set_host_int_parser(HostIntParser parser) { host_int_parser.store(parser, std::memory_order_release); }

BigInt safe_int(std::string_view utf8_text) {
  if (const auto small = plain_decimal(utf8_text)) return BigInt(*small);
  if (const HostIntParser host = host_int_parser.load(std::memory_order_acquire);
      host != nullptr && !safe_int_reads_itself(utf8_text)) {
    return host(utf8_text);
  }
  // Map the text to ASCII as CPython does before parsing: non-ASCII white
  // space becomes a blank, non-ASCII decimal digits their ASCII digit.
  std::string ascii;
  ascii.reserve(utf8_text.size());
  for (std::size_t pos = 0; pos < utf8_text.size();) {
    const char32_t c = unicode::next_code_point(utf8_text, pos);
    if (c < 0x7F) {
      ascii += static_cast<char>(c);
    } else if (unicode::is_space(c)) {
      ascii += ' ';
    } else if (const int digit = unicode::decimal_value(c); digit >= 0) {
      ascii += static_cast<char>('0' + digit);
    } else {
      invalid_literal(utf8_text);
    }
  }

  std::size_t i = 0;
  const std::size_t n = ascii.size();
  while (i < n && is_ascii_space(ascii[i])) ++i;
  bool negative = false;
  if (i < n && (ascii[i] == '+' || ascii[i] == '-')) negative = ascii[i++] == '-';
  std::string digits;
  std::size_t digit_count = 0;  // leading zeros count towards CPython's limit
  bool last_was_digit = false;
  for (; i < n; ++i) {
    const char c = ascii[i];
    if (c >= '0' && c <= '9') {
      ++digit_count;
      // Leading zeros are dropped from digits but still counted. "007" gives digits "7" and
      // digit_count 3, and "000" leaves digits empty and returns 0.
      if (!(digits.empty() && c == '0')) digits += c;
      last_was_digit = true;
    } else if (c == '_' && last_was_digit && i + 1 < n && ascii[i + 1] >= '0' && ascii[i + 1] <= '9') {
      last_was_digit = false;
    } else {
      break;
    }
  }
  // An underscore is only accepted before a digit, so last_was_digit is true exactly when at least
  // one digit was read.
  const bool any_digit = last_was_digit;
  while (i < n && is_ascii_space(ascii[i])) ++i;
  if (!any_digit || i != n) invalid_literal(utf8_text);
  if (digit_count > kMaxIntDigits) {
    throw Error(ErrorKind::value, host_messages::int_digit_limit_exceeded(digit_count, kMaxIntDigits));
  }
  if (digits.empty()) return BigInt(0);
  return BigInt::from_decimal(negative ? "-" + digits : digits);
}

std::string_view safe_int_unicode_version() { return unicode::table_version(); }

}  // namespace zel
