#include "zel/anchorsplit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zel::anchorsplit {
namespace {

class RecordingSink final : public LogSink {
 public:
  bool enabled(std::string_view, LogLevel) const override { return true; }
  void write(std::string_view logger, LogLevel level, std::string_view message) override {
    EXPECT_EQ(logger, kLoggerName);
    EXPECT_EQ(level, LogLevel::debug);
    messages.emplace_back(message);
  }
  std::vector<std::string> messages;
};

TEST(ParseRootKey, SplitsAtTheFirstUnderscore) {
  RecordingSink log;
  const RootKeyParts parts = parse_root_key("P_12345", log);
  EXPECT_EQ(parts.personal_key, "P");
  EXPECT_EQ(parts.weight_param.text(), "12345");
  EXPECT_TRUE(log.messages.empty());
  // Everything after the first underscore goes to safe_int, which allows one between digits.
  EXPECT_EQ(parse_root_key("P_12_34").weight_param.text(), "1234");
  EXPECT_EQ(parse_root_key("_12345").personal_key, "");
}

TEST(ParseRootKey, FallsBackToTheDefaultAndSaysWhy) {
  RecordingSink log;
  EXPECT_EQ(parse_root_key("P", log).weight_param.text(), "1000");
  EXPECT_EQ(parse_root_key("P_x", log).weight_param.text(), "1000");
  EXPECT_EQ(parse_root_key("P__1", log).weight_param.text(), "1000");
  EXPECT_EQ(log.messages, (std::vector<std::string>{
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
  EXPECT_TRUE(log.messages.empty());
}

}  // namespace
}  // namespace zel::anchorsplit
