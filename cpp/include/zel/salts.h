// The salts mapping as the derivations read it: for each of salt1..salt10,
// absent, an integer of any size, none, or a value that is not a number.
// Reading a value that is not a number raises only when a derivation reads
// that salt, so unused entries never cause an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zel/bigint.h"
#include "zel/error.h"

namespace zel {

class Salts {
 public:
  static constexpr int kCount = 10;
  struct None {};
  // A number (most fit in 64 bits), none, or the error that reading the
  // value raises.
  using Value = std::variant<std::int64_t, BigInt, None, Error>;

  Salts() = default;
  // From ten digits 1..9 as extract_pinchsets gives them.
  static Salts from_digits(const std::array<int, kCount>& digits);

  // Number of entries of the whole mapping, other keys included.
  void set_size(std::size_t size) { size_ = size; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // number is 1..10.
  void set(int number, Value value) { values_.at(index(number)) = std::move(value); }
  bool contains(int number) const { return values_.at(index(number)).has_value(); }

  // The exact value of a present entry; nullopt for none; throws the entry's
  // error for a value that is not a number.
  std::optional<BigInt> exact(int number) const;
  // A present entry read as an integer (none is a type error), clamped to
  // +-2^62 like BigInt::saturated.
  std::int64_t get(int number) const;
  // get(), or fallback for an absent entry.
  std::int64_t get_or(int number, std::int64_t fallback) const;
  // The largest number among the entries, clamped like get(); 0 when no
  // entry is a number. Never throws: it bounds the work of a derivation that
  // repeats texts by salts before anything is read.
  std::int64_t largest() const noexcept;

  static std::string key(int number) { return "salt" + std::to_string(number); }

 private:
  static std::size_t index(int number) { return static_cast<std::size_t>(number - 1); }
  std::array<std::optional<Value>, kCount> values_{};
  std::size_t size_ = 0;
};

}  // namespace zel
