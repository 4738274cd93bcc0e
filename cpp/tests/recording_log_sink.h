// A LogSink for tests of what a module logs: it keeps the messages by level
// and fails the test on a record of any logger but the module's own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "zel/log.h"

namespace zel::test_support {

class RecordingLogSink : public LogSink {
 public:
  explicit RecordingLogSink(std::string_view logger) : logger_(logger) {}

  bool enabled(std::string_view, LogLevel) const override { return true; }
  void write(std::string_view logger, LogLevel level, std::string_view message) override {
    EXPECT_EQ(logger, logger_);
    auto& lines = level == LogLevel::debug ? debug : level == LogLevel::warning ? warnings : errors;
    lines.emplace_back(message);
  }

  std::vector<std::string> debug;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;  // error level and anything else

 private:
  std::string_view logger_;
};

}  // namespace zel::test_support
