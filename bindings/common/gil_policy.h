// When a call lets go of the GIL: only for work large enough that other
// threads gain more than the release and the re-acquisition cost.
#pragma once

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "zel/salts.h"

namespace zel_py {

namespace nb = nanobind;

// Work on this many bytes and more (texts hashed or enciphered, or built
// from repeated inputs) runs without the GIL, so other threads run
// meanwhile; for less, releasing costs more than it saves.
inline constexpr std::size_t kReleaseGilBytes = 64 * 1024;

// Whether `size` bytes of input, each written up to `times` times, reach
// kReleaseGilBytes. A short text repeated by a large salt is large work.
inline bool large_work(std::size_t size, std::int64_t times = 1) {
  if (size == 0 || times <= 0) return false;
  // size * times >= kReleaseGilBytes, without overflow.
  return times >= static_cast<std::int64_t>((kReleaseGilBytes + size - 1) / size);
}

// large_work of these inputs together.
inline bool large_input(std::initializer_list<std::string_view> texts, std::int64_t times = 1) {
  std::size_t size = 0;
  for (const std::string_view text : texts) size += text.size();
  return large_work(size, times);
}

// The most times a derivation writes one of its texts: a digit of the
// weight parameter (at most 9) or a salt.
inline std::int64_t most_repeats(const zel::Salts& salts) { return std::max<std::int64_t>(9, salts.largest()); }

// Runs body, without the GIL when `release`; body must not touch Python objects.
template <class Body>
auto without_gil_if(bool release, Body&& body) {
  if (!release) return body();
  nb::gil_scoped_release unlocked;
  return body();
}

}  // namespace zel_py
