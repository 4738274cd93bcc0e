/*
 * Builds a credential by joining a slice of a text with that text's tail. cut_from_start first
 * fits the slice bounds to the digest's character length.
 */
#include "zel/credential_cut.h"

#include <algorithm>

#include "zel/text.h"

namespace zel::derivation {

std::string cut(std::string_view s, std::int64_t start, std::optional<std::int64_t> stop, std::int64_t tail_length) {
  const std::string_view head = text::slice(s, start, stop);
  const std::string_view tail = text::tail(s, tail_length);
  std::string out;
  out.reserve(head.size() + tail.size());
  out.append(head).append(tail);
  return out;
}

// A start at or past the length restarts at 0, and the stop is capped at the length. For a
// 64-character digest, start 70 with stop 80 slices from 0 to 64.
std::string cut_from_start(std::string_view digest, std::int64_t start, std::int64_t stop, std::int64_t tail_length) {
  const std::int64_t length = text::length(digest);
  return cut(digest, start >= length ? 0 : start, std::min(stop, length), tail_length);
}

}  // namespace zel::derivation
