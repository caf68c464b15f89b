/*
 * Checks that Result holds either a value or an error, and that it works for move-only types and
 * for void.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mireudam {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("숫자가 아닙니다.");
  return c - '0';
}

TEST(ResultTest, CarriesValueOrError) {
  auto good = parse_digit('7');
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  auto bad = parse_digit('x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "숫자가 아닙니다.");
  // value_or gives the fallback, since there is no value.
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(ResultTest, HoldsMoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);
  ASSERT_TRUE(owned);
  // The pointer cannot be copied, so the Result must be moved from.
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 3);

  // A default-made Result<void> means success.
  Result<void> done;
  EXPECT_TRUE(done);
  Result<void> failed = fail(std::string("실패"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "실패");
}

}  // namespace
}  // namespace mireudam
