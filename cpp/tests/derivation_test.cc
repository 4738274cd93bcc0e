/*
 * Tests the derivation helpers. cut and cut_from_start slice text by code points and append a tail
 * of the same text. digest_of_repeated hashes repeated pieces joined together. machine_digest
 * combines disk and CPU texts. The remaining tests cover collection-failure markers with their
 * fallbacks and byte-exact secret comparison.
 */
#include "zel/derivation.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "zel/error.h"
#include "zel/text.h"

namespace zel::derivation {
namespace {

const std::string kHex = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";

TEST(Cut, SliceThenTail) {
  // cut(text, start, stop, n) takes text[start:stop] and appends the last n code points: "1234" +
  // "CDEF".
  EXPECT_EQ(cut(kHex, 1, 5, 4), "1234CDEF");
  EXPECT_EQ(cut(kHex, 5, 5, 1), "F");              // empty head
  EXPECT_EQ(cut(kHex, -1, 5, 1), "F");             // [-1:5] is empty
  EXPECT_EQ(cut(kHex, 62, std::nullopt, 0), "EF" + kHex);  // a tail of 0 is the whole text
  EXPECT_EQ(cut(kHex, 0, 3, -60), "012CDEF");      // a negative tail drops the first |n|
  EXPECT_EQ(cut("abc", -100, 100, 100), "abcabc");  // bounds clamp
  EXPECT_EQ(cut("", 0, 5, 3), "");
}

TEST(Cut, CountsCodePoints) {
  const std::string text = "\xC3\xA9" "a\xF0\x9F\x98\x80" "b";  // é a 😀 b
  EXPECT_EQ(cut(text, 1, 3, 2), "a\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(cut(text, 0, 1, 1), "\xC3\xA9" "b");
}

TEST(CutFromStart, RestartsPastTheEndAndClampsTheStop) {
  EXPECT_EQ(cut_from_start("abcdef", 6, 20, 1), "abcdeff");  // start >= length becomes 0
  EXPECT_EQ(cut_from_start("abcdef", 2, 20, 0), "cdefabcdef");
  // Start 8 and stop 25 take 17 characters. The tail of 5 is the last five of the 64, which start
  // at 59.
  EXPECT_EQ(cut_from_start(kHex, 8, 25, 5), kHex.substr(8, 17) + kHex.substr(59));
}

TEST(DigestOfRepeated, HashesThePiecesInOrderWithoutSeparators) {
  std::string seen;
  // The hash callable records its input so the test can see the joined text.
  const HashFunction capture = [&](std::string_view text) {
    seen = text;
    return std::string("h");
  };
  // Counts of zero or below add nothing, so the input is "ab" twice, then "c".
  const std::array<Repeated, 4> pieces{{{"ab", 2}, {"x", 0}, {"y", -5}, {"c", 1}}};
  EXPECT_EQ(digest_of_repeated(pieces, capture), "h");
  EXPECT_EQ(seen, "ababc");
}

TEST(DigestOfRepeated, RefusesHugeCountsBeforeAllocating) {
  // 3 times 2^40 bytes is refused with a memory Error before any buffer is built.
  const std::array<Repeated, 2> pieces{{{"ok", 1}, {"abc", std::int64_t{1} << 40}}};
  try {
    digest_of_repeated(pieces, sha256());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::memory);
  }
  // An empty piece adds nothing however large its count, so this succeeds and gives a 64-character
  // digest.
  const std::array<Repeated, 1> empty{{{"", std::int64_t{1} << 62}}};
  EXPECT_EQ(digest_of_repeated(empty, sha256()).size(), 64u);
}

TEST(MachineDigest, DiskFirst) {
  // hashlib.sha256(("S3Z9NB0K123456A" * 4 + "BFEBFBFF000906EA" * 2).encode()).hexdigest()
  EXPECT_EQ(machine_digest("S3Z9NB0K123456A", 4, "BFEBFBFF000906EA", 2, sha256()),
            "76452d5a15cb93ecbe528fe612c3042f8e9c9969ecce3a0fda7607c7646f50da");
}

TEST(CollectionFailed, AnyFailMarker) {
  // Either value carrying an upper-case FAIL marker counts as a failure. Lower-case "fail" and the
  // cut "_FAI" do not.
  EXPECT_TRUE(collection_failed("LINUX_UNKNOWN_FAIL", "uuid"));
  EXPECT_TRUE(collection_failed("cpu", "DISK_GET_FAILED"));
  EXPECT_FALSE(collection_failed("", ""));
  EXPECT_FALSE(collection_failed("_FAI", "fail"));
  // Only an empty value is replaced by its fallback constant.
  EXPECT_EQ(or_substitute("", kCpuFallback), "CPU_FALLBACK");
  EXPECT_EQ(or_substitute("x", kDiskFallback), "x");
}

TEST(EqualSecrets, ExactBytes) {
  // Comparison is byte for byte, so case and length both matter.
  EXPECT_TRUE(equal_secrets("abc", "abc"));
  EXPECT_TRUE(equal_secrets("", ""));
  EXPECT_FALSE(equal_secrets("abc", "ABC"));
  EXPECT_FALSE(equal_secrets("abc", "abcd"));
}

}  // namespace
}  // namespace zel::derivation
