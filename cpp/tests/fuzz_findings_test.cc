// Inputs the fuzz targets found, kept as plain unit tests once minimised.
#include <gtest/gtest.h>

#include <string>

#include "rigmark_collectors.h"
#include "substitute_platform.h"
#include "zel/rigmark.h"
#include "zel/text.h"

namespace {

using zel::test_support::SubstitutePlatform;

// The collectors' patterns read \s as str.isspace() does: U+001C..U+001F are
// white space there, U+180E is not.
TEST(FuzzFindings, PatternWhiteSpaceIsTheHostsWhiteSpace) {
  SubstitutePlatform mac;
  mac.output("diskutil info /", "Volume UUID:\x1f" "ABC\x1f" "DEF");
  mac.output("diskutil list", "L");
  EXPECT_EQ(zel::rigmark::get_disk_id_darwin(mac), "ABC");

  SubstitutePlatform win;
  win.output("wmic cpu get ProcessorId", "ProcessorId\nBFEB\x1c" "FBFF");
  EXPECT_EQ(zel::rigmark::get_cpu_serial_windows(win), "BFEB");

  SubstitutePlatform win2;
  win2.output("wmic baseboard get SerialNumber", "SerialNumber A\xe1\xa0\x8e" "B");
  EXPECT_EQ(zel::rigmark::get_motherboard_serial_windows(win2), "A\xe1\xa0\x8e" "B");
}

// s[-n:] for the most negative n: no negation overflow (UBSan), empty result.
TEST(FuzzFindings, TailOfTheMostNegativeCount) {
  EXPECT_EQ(zel::text::tail("abc", INT64_MIN), "");
  EXPECT_EQ(zel::text::tail("abc", INT64_MIN + 1), "");
  EXPECT_EQ(zel::text::tail("abc", INT64_MAX), "abc");
}

}  // namespace
