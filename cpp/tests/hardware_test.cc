/*
 * Tests that either hardware value with an upper-case FAIL marker counts as a failed collection,
 * and that or_substitute swaps only an empty value for its fallback.
 */
#include "zel/hardware.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(CollectionFailed, AnyFailMarker) {
  EXPECT_TRUE(collection_failed("LINUX_UNKNOWN_FAIL", "uuid"));
  EXPECT_TRUE(collection_failed("cpu", "DISK_GET_FAILED"));
  EXPECT_FALSE(collection_failed("", ""));
  EXPECT_FALSE(collection_failed("_FAI", "fail"));
  EXPECT_EQ(or_substitute("", kCpuFallback), "CPU_FALLBACK");
  EXPECT_EQ(or_substitute("x", kDiskFallback), "x");
}

}  // namespace
}  // namespace zel
