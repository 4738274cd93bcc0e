// Inputs the fuzz targets found, kept as plain unit tests once minimised.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rigmark_collectors.h"
#include "zel/platform.h"
#include "zel/rigmark.h"
#include "zel/text.h"

namespace {

using zel::platform::Command;
using zel::platform::CommandResult;
using zel::platform::Failure;
using zel::platform::FailureKind;
using Outputs = std::map<std::string, std::string>;

// Every command prints its recorded output; anything unrecorded is missing.
class RecordedPlatform : public zel::platform::Platform {
 public:
  explicit RecordedPlatform(Outputs outputs) : outputs_(std::move(outputs)) {}
  std::string system() override { return "Darwin"; }
  std::string node() override { return "n"; }
  CommandResult run(const Command& c) override {
    std::string key = c.program;
    for (const auto& a : c.args) key += " " + a;
    const auto it = outputs_.find(key);
    if (it == outputs_.end()) throw Failure(FailureKind::not_found, "missing");
    return {0, it->second};
  }
  bool exists(const std::string&) override { return false; }
  std::string read_text(const std::string&) override { throw Failure(FailureKind::not_found, "missing"); }
  std::string read_registry(const std::string&, const std::string&) override {
    throw Failure(FailureKind::not_found, "missing");
  }

 private:
  Outputs outputs_;
};

// The collectors' patterns read \s as str.isspace() does: U+001C..U+001F are
// white space there, U+180E is not.
TEST(FuzzFindings, PatternWhiteSpaceIsTheHostsWhiteSpace) {
  RecordedPlatform mac(Outputs{{"diskutil info /", "Volume UUID:\x1f" "ABC\x1f" "DEF"}, {"diskutil list", "L"}});
  EXPECT_EQ(zel::rigmark::get_disk_id_darwin(mac), "ABC");

  RecordedPlatform win(Outputs{{"wmic cpu get ProcessorId", "ProcessorId\nBFEB\x1c" "FBFF"}});
  EXPECT_EQ(zel::rigmark::get_cpu_serial_windows(win), "BFEB");

  RecordedPlatform win2(Outputs{{"wmic baseboard get SerialNumber", "SerialNumber A\xe1\xa0\x8e" "B"}});
  EXPECT_EQ(zel::rigmark::get_motherboard_serial_windows(win2), "A\xe1\xa0\x8e" "B");
}

// s[-n:] for the most negative n: no negation overflow (UBSan), empty result.
TEST(FuzzFindings, TailOfTheMostNegativeCount) {
  EXPECT_EQ(zel::text::tail("abc", INT64_MIN), "");
  EXPECT_EQ(zel::text::tail("abc", INT64_MIN + 1), "");
  EXPECT_EQ(zel::text::tail("abc", INT64_MAX), "abc");
}

}  // namespace
