/*
 * Tests parse_root_key, which splits a root key at its first underscore into a personal key and a
 * weight parameter, and records whether the weight was given, missing or not a number. Each test
 * owns a RecordingSink whose destructor fails the test if any warning or error was logged. Each
 * fallback to the default weight of 1000 must log exactly one debug line. A well-formed key or an
 * empty key must log none.
 */
#include "zel/anchorsplit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "recording_log_sink.h"

namespace zel::anchorsplit {
namespace {

// Only debug lines of this module's logger are expected.
struct RecordingSink : test_support::RecordingLogSink {
  RecordingSink() : RecordingLogSink(kLoggerName) {}
  // The check runs at destruction, so a warning or error logged anywhere in the test fails it, not
  // only one logged before an explicit check.
  ~RecordingSink() override { EXPECT_TRUE(warnings.empty() && errors.empty()); }
};

TEST(ParseRootKey, SplitsAtTheFirstUnderscore) {
  RecordingSink log;
  const RootKeyParts parts = parse_root_key("P_12345", log);
  EXPECT_EQ(parts.personal_key, "P");
  EXPECT_EQ(parts.weight_param.text(), "12345");
  EXPECT_EQ(parts.weight_source, WeightSource::given);
  EXPECT_TRUE(log.debug.empty());
  // Everything after the first underscore goes to safe_int, which allows one between digits.
  EXPECT_EQ(parse_root_key("P_12_34").weight_param.text(), "1234");
  // A leading underscore gives an empty personal key rather than a fallback.
  EXPECT_EQ(parse_root_key("_12345").personal_key, "");
}

TEST(ParseRootKey, FallsBackToTheDefaultAndSaysWhy) {
  RecordingSink log;
  const std::pair<const char*, WeightSource> keys[] = {
      {"P", WeightSource::missing}, {"P_x", WeightSource::not_a_number}, {"P__1", WeightSource::not_a_number}};
  // "P__1" leaves "_1" after the first underscore. Its underscore is not between digits, so the
  // weight counts as non-numeric rather than missing.
  for (const auto& [key, source] : keys) {
    const RootKeyParts parts = parse_root_key(key, log);
    EXPECT_EQ(parts.weight_param.text(), "1000") << key;
    EXPECT_EQ(parts.weight_source, source) << key;
  }
  // One debug line is expected per fallback, in the order of the keys array.
  EXPECT_EQ(log.debug, (std::vector<std::string>{
                              "root_key format missing weight parameter, using default value 1000",
                              "root_key format contains non-numeric weight parameter, using default value 1000",
                              "root_key format contains non-numeric weight parameter, using default value 1000",
                          }));
}

TEST(ParseRootKey, EmptyKeyLogsNothing) {
  RecordingSink log;
  const RootKeyParts parts = parse_root_key("", log);
  EXPECT_EQ(parts.personal_key, "");
  EXPECT_EQ(parts.weight_param.text(), "1000");
  EXPECT_TRUE(log.debug.empty());
}

}  // namespace
}  // namespace zel::anchorsplit
