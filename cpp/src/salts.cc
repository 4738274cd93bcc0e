/*
 * Stores salts by number, each as an int64, a BigInt, None or an Error, and reads them back. exact
 * gives the full value, get and get_or saturate it to int64, and largest scans every slot. exact
 * and get rethrow a stored Error.
 */
#include "zel/salts.h"

#include <algorithm>

namespace zel {

Salts Salts::from_digits(const std::array<int, kCount>& digits) {
  Salts salts;
  // Numbers run from 1 to kCount, and index maps each number to its slot.
  for (int n = 1; n <= kCount; ++n) salts.set(n, std::int64_t{digits[index(n)]});
  salts.set_size(kCount);
  return salts;
}

std::optional<BigInt> Salts::exact(int number) const {
  // at throws for a number outside the slots, and value() throws std::bad_optional_access for a
  // slot that was never set.
  const Value& value = values_.at(index(number)).value();
  if (const auto* error = std::get_if<Error>(&value)) throw *error;
  if (std::holds_alternative<None>(value)) return std::nullopt;
  if (const auto* small = std::get_if<std::int64_t>(&value)) return BigInt(*small);
  return std::get<BigInt>(value);
}

std::int64_t Salts::get(int number) const {
  const Value& value = values_.at(index(number)).value();
  if (const auto* small = std::get_if<std::int64_t>(&value)) return BigInt::saturate(*small);
  if (const auto* integer = std::get_if<BigInt>(&value)) return integer->saturated();
  if (const auto* error = std::get_if<Error>(&value)) throw *error;
  throw Error(ErrorKind::type, key(number) + " must be a number, not None");
}

std::int64_t Salts::get_or(int number, std::int64_t fallback) const {
  // If contains reports a salt that holds None or an Error, get throws instead of returning
  // fallback.
  return contains(number) ? get(number) : fallback;
}

std::int64_t Salts::largest() const noexcept {
  // Starts at 0 and skips unset slots, None and Error, so when only negative values are stored it
  // returns 0.
  std::int64_t largest = 0;
  for (const std::optional<Value>& value : values_) {
    if (!value) continue;
    if (const auto* small = std::get_if<std::int64_t>(&*value)) largest = std::max(largest, BigInt::saturate(*small));
    if (const auto* integer = std::get_if<BigInt>(&*value)) largest = std::max(largest, integer->saturated());
  }
  return largest;
}

}  // namespace zel
