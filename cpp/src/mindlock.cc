/*
 * Derives an account and password pair from a rule's texts, the disk id carried in a rigmark, the
 * weight text's digits and the numbered salts. Each non-empty text is repeated by a count, the
 * repeated pieces are hashed into one digest, and two slices of that digest become the
 * credentials. Two small helpers also make a random version-4 UUID and read the wall clock in
 * seconds.
 */
#include "zel/mindlock.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "zel/error.h"
#include "zel/salt_rules.h"
#include "zel/secret.h"
#include "zel/sha256.h"
#include "zel/tallymint.h"
#include "zel/text.h"

namespace zel::mindlock {
namespace {

// A salt used as a repetition count. Counts are exact: the host refuses a
// count it cannot index with instead of clamping it.
std::int64_t repeat_count(const Salts& salts, int number) {
  // An absent salt repeats once. A salt that is present but has no exact integer value raises a
  // type error, and one that does not fit in 64 bits raises an overflow error.
  if (!salts.contains(number)) return 1;
  const std::optional<BigInt> value = salts.exact(number);
  if (!value) throw Error(ErrorKind::type, Salts::key(number) + " must be an int, not 'NoneType'");
  const std::optional<std::int64_t> count = value->to_int64();
  if (!count) throw Error(ErrorKind::overflow, "cannot fit 'int' into an index-sized integer");
  return *count;
}

// Where a credential slice starts: the weight digit at position `salt`
// counted from 1 when the weight text is that long, else 1; a digit 0
// counts as 1.
std::int64_t slice_start(std::string_view weight_str, const Salts& salts, int number) {
  return derivation::one_if_zero(tallymint::weight_digit_or_one(weight_str, salts.get_or(number, 1)));
}

}  // namespace

derivation::CredentialPair derive_credentials(const RuleTexts& rule, std::string_view rigmark,
                                              std::string_view weight_str, const Salts& salts,
                                              const derivation::HashFunction& hash) {
  std::string_view disk_id;
  if (const std::size_t bar = rigmark.find('|'); bar != std::string_view::npos) {
    // The disk id is the text between the first '|' and the next one, or the end of the text. For
    // "a|XYZ|b" it is "XYZ". Without any '|' it stays empty and adds no piece.
    disk_id = rigmark.substr(bar + 1, rigmark.find('|', bar + 1) - (bar + 1));
  }
  const std::int64_t repeat_count9 = tallymint::weight_digit_or_one(weight_str, 9);

  std::vector<derivation::Repeated> pieces;
  pieces.reserve(6 + kExtFieldCount);
  // The count is passed as a callable, so a salt is read only when its text is non-empty. An empty
  // field never raises a salt error.
  const auto add = [&pieces](std::string_view text, const auto& count) {
    if (!text.empty()) pieces.push_back({text, count()});
  };
  add(rule.rule_type, [&] { return repeat_count9; });
  add(disk_id, [&] { return repeat_count(salts, 2); });
  add(rule.info_owner, [] { return std::int64_t{1}; });
  for (int i = 0; i < 3; ++i) add(rule.diffs[i], [&] { return repeat_count(salts, 3 + i); });
  for (int i = 0; i < kExtFieldCount; ++i) {
    add(rule.ext_fields[i], [&] { return repeat_count(salts, derivation::ext_field_salt(i)); });
  }
  const WipedString hash_value(derivation::digest_of_repeated(pieces, hash));
  // A digest shorter than kDigestLength raises a value error instead of being cut.
  if (text::length(hash_value.view()) < derivation::kDigestLength) {
    throw Error(ErrorKind::value, std::string(derivation::kHashFailedMessage));
  }

  // Subtracting one turns the 1-based digit into a 0-based index. For weight "31415" with salt4 =
  // 3, the third digit '4' makes the account slice start at index 3.
  const std::int64_t account_start = slice_start(weight_str, salts, 4) - 1;
  const std::int64_t password_start = slice_start(weight_str, salts, 5) - 1;
  return {derivation::cut(hash_value.view(), account_start, account_start + 5, salts.get_or(1, 1)),
          derivation::cut(hash_value.view(), password_start, password_start + 7, salts.get_or(2, 1))};
}

std::string new_unit_id() {
  std::array<std::uint8_t, 16> bytes{};
  // A failing random source throws; the id is never built from unfilled bytes.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw Error(ErrorKind::general, "random source failed");
  }
  // The version and variant bits are set in place, so the result reads as a standard UUID. It is
  // then formatted as 8-4-4-4-12 hex groups.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = to_hex(bytes.data(), bytes.size());
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

double now_seconds() {
  // This reads the system clock, so successive values can go backwards if the wall clock is
  // changed.
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace zel::mindlock
