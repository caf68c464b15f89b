/*
 * Runs log_softmax_scores over a table of score lists and compares each entry with the logarithm
 * of its share. The rows also fix the special inputs: without a finite top score the shares are
 * equal, and a NaN beside a finite score makes the whole result NaN.
 */
#include "scan/owner/log_softmax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mireudam::scan::owner {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LogSoftmaxTest, SharesOfScores) {
  struct Case {
    const char* name;
    std::vector<double> scores;
    std::vector<double> expected;  // NaN: the entry must be NaN
  };
  // exp(1000) overflows a double, so the large scores only work relative to each other: weights 1
  // and 3 give shares 0.25 and 0.75.
  const Case kCases[] = {
      {"two equal", {-1, -1}, {-std::log(2.0), -std::log(2.0)}},
      {"all minus infinity", {-kInf, -kInf, -kInf}, {-std::log(3.0), -std::log(3.0), -std::log(3.0)}},
      {"one score", {0}, {0}},
      {"NaN beside minus infinity", {kNaN, -kInf}, {-std::log(2.0), -std::log(2.0)}},
      {"plus infinity", {kInf, 0}, {-std::log(2.0), -std::log(2.0)}},
      {"NaN beside a number", {0, kNaN}, {kNaN, kNaN}},
      {"large scores do not overflow", {1000, 1000 + std::log(3.0)}, {std::log(0.25), std::log(0.75)}},
      {"empty", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = log_softmax_scores(c.scores);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // NaN is unequal to itself, so a comparison by distance could not accept it.
      if (std::isnan(c.expected[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << i;
      } else {
        EXPECT_NEAR(got[i], c.expected[i], 1e-12) << i;
      }
    }
  }
}

}  // namespace
}  // namespace mireudam::scan::owner
