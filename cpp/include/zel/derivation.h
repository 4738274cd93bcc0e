// Building blocks shared by the credential derivations: a digest over texts
// written several times in a row, credentials cut out of a digest, the
// substitutes for unreadable hardware, the salt checks, the extension
// fields' salt cycle, and comparison of secrets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zel/error.h"
#include "zel/salts.h"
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

// The hash a derivation applies to its combined text; 64 hex digits from
// zel::sha256_hex unless an embedder supplies its own.
using HashFunction = std::function<std::string(std::string_view)>;

// zel::sha256_hex as a HashFunction.
const HashFunction& sha256();

// One piece of a combined text: `text` written `count` times (none for
// count <= 0).
struct Repeated {
  std::string_view text;
  std::int64_t count;
};

// hash(pieces[0] × count + pieces[1] × count + ...), with no separators. The
// combined text is built in one buffer that is wiped afterwards, since it
// carries the inputs of a credential. A piece that would push it past
// text::kMaxBuiltTextBytes raises Error(memory) before anything is allocated.
std::string digest_of_repeated(std::span<const Repeated> pieces, const HashFunction& hash);

// hash of disk_id × disk_count followed by cpu_serial × cpu_count: the
// machine digest of the environment credentials (disk id always first).
std::string machine_digest(std::string_view disk_id, std::int64_t disk_count, std::string_view cpu_serial,
                           std::int64_t cpu_count, const HashFunction& hash);

// s[start:stop] followed by the tail of tail_length code points of s.
std::string cut(std::string_view s, std::int64_t start, std::optional<std::int64_t> stop, std::int64_t tail_length);

// cut() as the strict derivations apply it to a digest: a start at or past the
// end of the digest starts over at 0 and the stop is clamped to its length.
std::string cut_from_start(std::string_view digest, std::int64_t start, std::int64_t stop, std::int64_t tail_length);

// Collectors that could not read the hardware return a marker containing this.
inline constexpr std::string_view kCollectionFailureTag = "_FAIL";
// What fallback derivations hash in place of an empty CPU serial or disk id.
inline constexpr std::string_view kCpuFallback = "CPU_FALLBACK";
inline constexpr std::string_view kDiskFallback = "DISK_FALLBACK";

inline bool collection_failed(std::string_view cpu_serial, std::string_view disk_id) {
  return cpu_serial.find(kCollectionFailureTag) != std::string_view::npos ||
         disk_id.find(kCollectionFailureTag) != std::string_view::npos;
}

inline std::string_view or_substitute(std::string_view value, std::string_view substitute) {
  return value.empty() ? substitute : value;
}

// Messages the machine-bound derivations share, each raised with the
// derivation's own error kind.
inline constexpr std::string_view kEmptyHardwareMessage = "CPU序列号和硬盘ID不能为空";
inline constexpr std::string_view kSaltOutOfRangeMessage = "动态盐值必须在1-9之间";
inline constexpr std::string_view kHashFailedMessage = "哈希计算失败";
// Digests shorter than this mean the hash failed.
inline constexpr std::int64_t kDigestLength = 64;

inline bool salt_in_range(std::int64_t value) { return value >= 1 && value <= 9; }

// The salt checks of the machine-bound derivations, each failure an
// Error(kind). read_salts: every listed salt present (`incomplete` as the
// message, or by default "动态盐不完整，缺少<key>" for the first one absent),
// then every value read; the values in the order listed.
template <std::size_t N>
std::array<std::int64_t, N> read_salts(const Salts& salts, const std::array<int, N>& numbers, ErrorKind kind,
                                       std::string_view incomplete = {}) {
  for (const int n : numbers) {
    if (salts.contains(n)) continue;
    throw Error(kind, incomplete.empty() ? "动态盐不完整，缺少" + Salts::key(n) : std::string(incomplete));
  }
  std::array<std::int64_t, N> values{};
  for (std::size_t i = 0; i < N; ++i) values[i] = salts.get(numbers[i]);
  return values;
}

// read_salts, then every value within 1..9 (kSaltOutOfRangeMessage).
template <std::size_t N>
std::array<std::int64_t, N> required_salts(const Salts& salts, const std::array<int, N>& numbers, ErrorKind kind,
                                           std::string_view incomplete = {}) {
  const std::array<std::int64_t, N> values = read_salts(salts, numbers, kind, incomplete);
  for (const std::int64_t value : values) {
    if (!salt_in_range(value)) throw Error(kind, std::string(kSaltOutOfRangeMessage));
  }
  return values;
}

// A weight digit or salt used as a cut position or count, 0 counting as 1.
inline std::int64_t one_if_zero(std::int64_t value) { return value == 0 ? 1 : value; }

// Extension field i (0-based, in the rule's order) is repeated by this salt:
// the salts in the order fields 1..10 use them, and again for 11..20 and on.
inline int ext_field_salt(std::size_t i) {
  static constexpr std::array<int, 10> kCycle{3, 4, 5, 6, 7, 8, 9, 10, 2, 1};
  return kCycle[i % kCycle.size()];
}

// Equality of two secrets in time that depends only on their lengths.
bool equal_secrets(std::string_view a, std::string_view b) noexcept;

}  // namespace zel::derivation
