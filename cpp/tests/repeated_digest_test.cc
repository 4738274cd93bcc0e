/*
 * Tests digest_of_repeated, which hashes the concatenation of each piece repeated its count times,
 * and machine_digest, which builds such pieces from a disk and a processor identifier with their
 * counts.
 */
#include "zel/repeated_digest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "zel/error.h"

namespace zel::derivation {
namespace {

TEST(DigestOfRepeated, HashesThePiecesInOrderWithoutSeparators) {
  std::string seen;
  const HashFunction capture = [&](std::string_view text) {
    seen = text;
    return std::string("h");
  };
  // Zero and negative counts add nothing: "ab" twice, "x" zero times, "y" -5 times and "c" once
  // give "ababc".
  const std::array<Repeated, 4> pieces{{{"ab", 2}, {"x", 0}, {"y", -5}, {"c", 1}}};
  EXPECT_EQ(digest_of_repeated(pieces, capture), "h");
  EXPECT_EQ(seen, "ababc");
}

TEST(DigestOfRepeated, RefusesHugeCountsBeforeAllocating) {
  // 3 × 2^40 bytes is refused as a memory error instead of being allocated.
  const std::array<Repeated, 2> pieces{{{"ok", 1}, {"abc", std::int64_t{1} << 40}}};
  try {
    digest_of_repeated(pieces, sha256());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::memory);
  }
  const std::array<Repeated, 1> empty{{{"", std::int64_t{1} << 62}}};
  // An empty text repeated 2^62 times adds no bytes, so it is not refused and yields a
  // 64-character hex digest.
  EXPECT_EQ(digest_of_repeated(empty, sha256()).size(), 64u);
}

TEST(MachineDigest, DiskFirst) {
  // hashlib.sha256(("S3Z9NB0K123456A" * 4 + "BFEBFBFF000906EA" * 2).encode()).hexdigest()
  EXPECT_EQ(machine_digest("S3Z9NB0K123456A", 4, "BFEBFBFF000906EA", 2, sha256()),
            "76452d5a15cb93ecbe528fe612c3042f8e9c9969ecce3a0fda7607c7646f50da");
}

}  // namespace
}  // namespace zel::derivation
