// The digest a derivation hashes its inputs into: texts written several
// times in a row, with no separators, through a hash an embedder may replace.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zel::derivation {

// The hash a derivation applies to its combined text; 64 hex digits from
// zel::sha256_hex unless an embedder supplies its own.
using HashFunction = std::function<std::string(std::string_view)>;

// zel::sha256_hex as a HashFunction.
const HashFunction& sha256();

// Digests shorter than this mean the hash failed.
inline constexpr std::int64_t kDigestLength = 64;
inline constexpr std::string_view kHashFailedMessage = "哈希计算失败";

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

}  // namespace zel::derivation
