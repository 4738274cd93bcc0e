// Credentials cut out of a digest: a slice of it followed by its tail, and
// the pair of texts such a cut gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zel/secret.h"

namespace zel::derivation {

// An account and a password cut from one digest, wiped when they go.
struct CredentialPair {
  std::string extract_account;
  std::string extract_password;

  ~CredentialPair() {
    wipe(extract_account);
    wipe(extract_password);
  }
};

// s[start:stop] followed by the tail of tail_length code points of s.
std::string cut(std::string_view s, std::int64_t start, std::optional<std::int64_t> stop, std::int64_t tail_length);

// cut() as the strict derivations apply it to a digest: a start at or past the
// end of the digest starts over at 0 and the stop is clamped to its length.
std::string cut_from_start(std::string_view digest, std::int64_t start, std::int64_t stop, std::int64_t tail_length);

// A weight digit or salt used as a cut position or count, 0 counting as 1.
inline std::int64_t one_if_zero(std::int64_t value) { return value == 0 ? 1 : value; }

}  // namespace zel::derivation
