/*
 * Checks how name and number scores of pages become owners, statuses, reasons, shares and
 * candidates, and that the assignment solver finds the least total cost. Evidence is built from
 * sparse score lists, and a page's result is flattened to a short string so that a table row can
 * state it whole. The solver is compared with an exhaustive search over small seeded matrices, and
 * its choice among equal totals is fixed by separate examples.
 */
#include "scan/owner/owner_scores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace mireudam::scan::owner {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A list of n scores, 0 except the given students.
std::vector<double> scores(std::size_t n, const std::map<std::size_t, double>& set) {
  std::vector<double> out(n, 0.0);
  // The index is not checked: each given student must be below n.
  for (const auto& [s, v] : set) out[s] = v;
  return out;
}

// Both readings pointing the same way, half of `combined` each.
PageEvidence both(std::size_t n, const std::map<std::size_t, double>& combined) {
  std::vector<double> half = scores(n, combined);
  for (double& v : half) v /= 2;
  // The name reading comes first, the number reading second. An infinite score stays infinite when
  // halved.
  return {half, half};
}

// Both readings are absent here, which differs from two lists of zeros.
PageEvidence none() { return {}; }

// "owner status reason candidates", e.g. "4 2 3 4,5,6"; "- 2 3 -" without owner or candidates.
std::string summary(const PageOwner& page) {
  // The enums are printed as their numbers, so renumbering them changes the expected strings. A
  // page can print an owner and still be unassigned (status 2): the owner is then just the first
  // proposal.
  std::string out = page.owner ? std::to_string(*page.owner) : "-";
  out += " " + std::to_string(static_cast<int>(page.status));
  out += " " + std::to_string(static_cast<int>(page.reason)) + " ";
  if (page.candidates.empty()) out += "-";
  for (std::size_t i = 0; i < page.candidates.size(); ++i) {
    out += (i ? "," : "") + std::to_string(page.candidates[i].student);
  }
  return out;
}

// Owners are chosen for the pages together. In the rows about student 5, page 0 prefers 5 by 10 to
// 4 but page 1 scores it 20: giving them 2 and 5 totals 24, while leaving 5 with page 0 totals 10.
// Page 0 therefore gets 2, and 5 stays among its candidates.
TEST(OwnerScoresTest, DecidesOwnersAsTheRulesSay) {
  struct Case {
    const char* name;
    // A list whose length differs from n is dropped. In the row with two scores for three students
    // only the number list is left, so the result matches a number-only page: status 1, reason 4.
    std::vector<PageEvidence> pages;
    std::size_t n;
    std::uint32_t per;
    std::vector<std::string> expected;
  };
  // Sure pages bound the gap for the pages between them: 3 and 7 leave 4,5,6, proposed alike to
  // both empty pages. With sure owners 10 and 12 the gap holds only 11, so 11 with score 4 comes
  // before 15 with score 5. The number-only page on student 3 bounds nothing: the empty page after
  // it is offered 2,4,5 and not 2 alone.
  const Case kCases[] = {
      {"no evidence: the first students proposed for every page",
       {none(), none(), none(), none(), none()},
       6,
       1,
       {"0 2 3 0,1,2", "0 2 3 0,1,2", "0 2 3 0,1,2", "0 2 3 0,1,2", "0 2 3 0,1,2"}},
      {"empty roster", {none(), {std::vector<double>{}, std::nullopt}}, 0, 1, {"- 2 3 -", "- 2 3 -"}},
      {"only a number reading: an owner, never sure",
       {{std::nullopt, scores(3, {{1, 20}})}},
       3,
       1,
       {"1 1 4 1,0,2"}},
      {"a number-only page is no neighbour for the gaps",
       {both(6, {{1, 20}}), {std::nullopt, scores(6, {{3, 20}})}, none()},
       6,
       1,
       {"1 0 255 1,0,2,3", "3 1 4 3,2,0,1", "2 2 3 2,4,5"}},
      {"student 5 taken by a page that is not sure",
       {both(8, {{5, 10}, {2, 4}}), {scores(8, {{5, 20}}), std::nullopt}},
       8,
       1,
       {"2 1 0 2,5,0,1", "5 1 4 5,0,1,2"}},
      // The sure page of student 5 also bounds the gap: runners-up below 5 come first.
      {"student 5 taken by a sure page: a duplicate",
       {both(8, {{5, 10}, {2, 4}}), both(8, {{5, 20}})},
       8,
       1,
       {"2 1 2 2,0,1,5", "5 0 255 5,0,1,2"}},
      {"two pages equal for students 0 and 1",
       {both(4, {{0, 5}, {1, 5}}), both(4, {{0, 5}, {1, 5}})},
       4,
       1,
       {"0 1 0 0,1,2,3", "1 1 0 1,0,2,3"}},
      {"sure 3 and 7 around two empty pages",
       {both(10, {{3, 30}}), none(), none(), both(10, {{7, 30}})},
       10,
       1,
       {"3 0 255 3,0,1,2", "4 2 3 4,5,6", "4 2 3 4,5,6", "7 0 255 7,0,1,2"}},
      {"runners-up inside the gap first",
       {both(16, {{10, 30}}), both(16, {{13, 6}, {15, 5}, {11, 4}, {0, 3}}), both(16, {{12, 30}})},
       16,
       1,
       {"10 0 255 10,0,1,2", "13 1 0 13,11,15,0", "12 0 255 12,0,1,2"}},
      {"a list of the wrong length counts as absent",
       {{scores(2, {{1, 9}}), scores(3, {{2, 20}})}},
       3,
       1,
       {"2 1 4 2,0,1"}},
      {"plus infinity is the best score, no NaN",
       {both(3, {{2, kInf}}), both(3, {{0, 20}})},
       3,
       1,
       {"2 1 0 2,0,1", "0 0 255 0,1,2"}},
      {"every score minus infinity: no owner",
       {{scores(3, {{0, -kInf}, {1, -kInf}, {2, -kInf}}), std::nullopt}, both(3, {{1, 20}})},
       3,
       1,
       {"0 2 3 0", "1 0 255 1,0,2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<PageOwner> got = owner_scores(c.pages, c.n, c.per);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t p = 0; p < got.size(); ++p) EXPECT_EQ(summary(got[p]), c.expected[p]) << p;
  }
}

TEST(OwnerScoresTest, SharesAndBestReadings) {
  // Equal scores: the lower index is the best reading and takes the page.
  const auto tied = owner_scores({both(3, {{0, 3}, {1, 3}})}, 3, 1);
  // Guards the dereferences below.
  ASSERT_TRUE(tied[0].nameBest && tied[0].numberBest);
  EXPECT_EQ(*tied[0].nameBest, 0u);
  EXPECT_EQ(*tied[0].numberBest, 0u);
  EXPECT_EQ(tied[0].owner, 0u);
  // The shares come from the combined scores 3, 3 and 0, not from the halves: the weights are e^3,
  // e^3 and 1, about 0.488 for each tied student and 0.024 for the third.
  const double e3 = std::exp(3.0);
  EXPECT_NEAR(tied[0].share, e3 / (2 * e3 + 1), 1e-12);
  ASSERT_EQ(tied[0].candidates.size(), 3u);
  EXPECT_NEAR(*tied[0].candidates[1].share, e3 / (2 * e3 + 1), 1e-12);
  EXPECT_NEAR(*tied[0].candidates[2].share, 1 / (2 * e3 + 1), 1e-12);

  // A page without a name reading has no nameBest; proposals carry no share.
  const auto proposed = owner_scores({none()}, 2, 1);
  EXPECT_FALSE(proposed[0].nameBest);
  EXPECT_EQ(proposed[0].share, 0.0);
  // A roster of two can fill only two places, where the larger rosters above get three proposals.
  ASSERT_EQ(proposed[0].candidates.size(), 2u);
  EXPECT_FALSE(proposed[0].candidates[0].share);

  // A roster of one gives one candidate.
  const auto single = owner_scores({both(1, {{0, 1}})}, 1, 1);
  ASSERT_EQ(single[0].candidates.size(), 1u);
  // A score of 1 is enough here, as there is no rival to compare it with.
  EXPECT_EQ(single[0].status, OwnerStatus::sure);
}

TEST(OwnerScoresTest, PageLimitPerStudent) {
  std::vector<PageEvidence> pages;
  // The six pages favour students 0, 1, 2, 3, 0, 1, each with a clear score.
  for (std::size_t p = 0; p < 6; ++p) pages.push_back(both(4, {{p % 4, 10}}));
  const auto one = owner_scores(pages, 4, 1);
  std::size_t without_owner_reason = 0;
  for (const PageOwner& page : one) {
    if (page.status == OwnerStatus::unassigned) {
      EXPECT_EQ(page.reason, OwnerReason::empty);
      ++without_owner_reason;
    }
  }
  // Four students with one page each can take four pages, so at least two of the six are left
  // over.
  EXPECT_GE(without_owner_reason, 2u);
  // per 0 counts as 1.
  const auto zero = owner_scores(pages, 4, 0);
  for (std::size_t p = 0; p < pages.size(); ++p) EXPECT_EQ(summary(zero[p]), summary(one[p]));
  // Two pages each: every page keeps its own student.
  const auto two = owner_scores(pages, 4, 2);
  // Two pages each make room for eight, so students 0 and 1 can keep both of their pages.
  for (std::size_t p = 0; p < pages.size(); ++p) EXPECT_EQ(two[p].owner, p % 4);
}

// The least total over every injective choice of columns; NaN totals never win.
double brute_force_best(const std::vector<std::vector<double>>& cost, std::size_t row,
                        std::vector<bool>& used, double sum) {
  // Each level gives one row a free column and releases it after the try, so `used` is unchanged
  // when the call returns.
  if (row == cost.size()) return sum;
  double best = kInf;
  for (std::size_t j = 0; j < cost[0].size(); ++j) {
    if (used[j]) continue;
    used[j] = true;
    const double total = brute_force_best(cost, row + 1, used, sum + cost[row][j]);
    used[j] = false;
    // A comparison with NaN is false, and an infinite total is not below the starting infinity, so
    // neither can replace a finite total.
    if (total < best) best = total;
  }
  return best;
}

TEST(MinCostAssignmentTest, MatchesBruteForce) {
  // The fixed seed repeats the same matrices on every run.
  std::mt19937 random(20261218);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const std::size_t students = 1 + random() % 4;
    const std::size_t k = 1 + random() % 5;
    // With at most 4 students and 5 rows this stays within 9 columns, small enough for the
    // exhaustive search, and there are at least as many columns as rows.
    const std::size_t m = std::min<std::size_t>(students + k, 9);
    if (m < k) continue;
    std::vector<std::vector<double>> cost(k, std::vector<double>(m));
    for (auto& row : cost) {
      for (std::size_t j = 0; j < m; ++j) {
        const unsigned pick = random() % 12;
        // Small integers make ties; +∞ and NaN come from −∞ and NaN scores; the last columns
        // are dummy-like.
        row[j] = j >= students ? 1'000'000.0 : pick == 0 ? kInf : pick == 1 ? kNaN : double(pick % 5);
      }
    }
    const Assignment got = min_cost_assignment_with_potentials(cost);
    ASSERT_EQ(got.columns.size(), k);
    std::vector<bool> used(m, false);
    double total = 0;
    for (std::size_t r = 0; r < k; ++r) {
      // Must hold before the column is used as an index.
      ASSERT_LT(got.columns[r], m);
      EXPECT_FALSE(used[got.columns[r]]) << "column given twice";
      used[got.columns[r]] = true;
      total += cost[r][got.columns[r]];
    }
    std::vector<bool> scratch(m, false);
    // Exact equality works because a finite total is a sum of small whole numbers and millions,
    // which a double holds exactly.
    EXPECT_EQ(total, brute_force_best(cost, 0, scratch, 0.0));
    // Infinite and NaN costs must not leak into the potentials.
    for (double u : got.row_potentials) EXPECT_TRUE(std::isfinite(u));
    for (double v : got.column_potentials) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(MinCostAssignmentTest, LowestColumnOnTies) {
  EXPECT_EQ(min_cost_assignment({{1, 1, 1}}), (std::vector<std::size_t>{0}));
  EXPECT_EQ(min_cost_assignment({{0, 0}, {0, 0}}), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(min_cost_assignment({}), (std::vector<std::size_t>{}));
  // Row 0 could take column 1 or 2 at cost 1 and gets the lower one. Row 1 takes column 0, for a
  // total of 2.
  EXPECT_EQ(min_cost_assignment({{5, 1, 1}, {1, 5, 5}}), (std::vector<std::size_t>{1, 0}));
}

}  // namespace
}  // namespace mireudam::scan::owner
