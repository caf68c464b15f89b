/*
 * Checks how parse_semver reads versions and how the results compare. An ascending list is tested
 * pair by pair, and a second list holds texts that must be refused.
 */
#include "util/semver.h"

#include <gtest/gtest.h>

namespace mireudam::util {
namespace {

TEST(SemVerTest, OrdersAsSemanticVersioningDoesWithBuildBreakingTies) {
  // Each version is smaller than the next.
  const char* ascending[] = {
      "0.8.8",        "0.9.0-alpha",  "0.9.0-alpha.1", "0.9.0-alpha.beta", "0.9.0-beta",
      "0.9.0-beta.2", "0.9.0-beta.11", "0.9.0-rc.1",   "0.9.0",            "0.9.0+build.1",
      "0.9.0+build.2", "0.10.0",      "1.0.0",         "18446744073709551615.0.0"};
  // Numeric parts compare as numbers, so beta.2 comes before beta.11 and 0.9.0 before 0.10.0. The
  // last entry is the largest 64-bit value.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto smaller = parse_semver(ascending[i]);
    const auto larger = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(smaller && larger) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*smaller, *larger) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(*parse_semver("1.2.3-x.7+b"), *parse_semver("1.2.3-x.7+b"));
}

TEST(SemVerTest, RefusesWhatIsNotOneVersion) {
  // The last text is 2^64, one more than fits, and must be refused instead of wrapping to 0.
  for (const char* text : {"", "v1.0.0", "1.0", "1.0.0.0", "01.0.0", "1.0.0-01", "1.0.0-",
                           "1.0.0+", "1.0.0-a..b", " 1.0.0", "1.0.0-α", "1.-1.0",
                           "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
  EXPECT_TRUE(parse_semver("1.0.0+001"));  // build identifiers may have leading zeros
}

}  // namespace
}  // namespace mireudam::util
