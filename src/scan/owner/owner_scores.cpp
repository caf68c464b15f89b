/*
 * Decides an owner for each page in stages that share one list of records in page order. The
 * readings of a page are summed and turned into shares, the assignment then picks owners for all
 * pages at once, and each page gets a record that says how firm its owner is. Two later passes
 * compare pages with each other: one marks pages whose best student is already taken by a sure
 * page, the other uses sure neighbours to propose or reorder students. Sure pages are not changed
 * by either pass.
 */
#include "scan/owner/owner_scores.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scan/owner/log_softmax.h"

namespace mireudam::scan::owner {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The price of leaving a page without an owner. It is far above the cost of an ordinary log-share,
// so a dummy column is taken when the real slots run out or when a real one would add still more
// to the total, as a score of -∞ does.
constexpr double kDummyCost = 1'000'000.0;
constexpr double kSureShare = 0.9;

// The first index of the greatest entry (strict comparisons: a NaN never wins); 0 when empty.
std::size_t first_best(const std::vector<double>& values) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best;
}

// Whether `a` goes before `b` in the runners-up: greater share first, NaN after every number.
bool share_before(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

// A stable merge sort over `before`, which need not be a strict weak ordering.
template <class T, class Before>
void stable_merge_sort(std::vector<T>& items, Before before) {
  std::vector<T> buffer(items.size());
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, items.size());
      const std::size_t hi = std::min(lo + 2 * width, items.size());
      // `a` and `b` walk two sorted neighbouring runs. The right item goes first only when it is
      // strictly before the left one, so equal items keep their old order.
      std::size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) buffer[out++] = before(items[b], items[a]) ? items[b++] : items[a++];
      while (a < mid) buffer[out++] = items[a++];
      while (b < hi) buffer[out++] = items[b++];
    }
    // `items` now holds runs of twice the width, and its old contents become the next buffer.
    // Three items give runs of 2 and 1, then one run of 3.
    items.swap(buffer);
  }
}

// The readings of a page after the length check, with their sum and the shares made from it.
// `combined` and `shares` have one entry per student even without a reading: the sums are then 0
// and the shares equal.
struct PageScores {
  std::optional<std::vector<double>> name;
  std::optional<std::vector<double>> number;
  std::vector<double> combined;
  std::vector<double> shares;
  bool evidence() const { return name || number; }
};

// Dropping a list of the wrong length here keeps the indexing by student in page_scores within
// bounds.
std::optional<std::vector<double>> fitting(const std::optional<std::vector<double>>& list,
                                           std::size_t n) {
  if (!list || list->size() != n) return std::nullopt;
  return list;
}

// Adding log-shares multiplies the shares, and the softmax brings the products back to a total of
// 1. With name shares 0.8 and 0.2 and number shares 0.6 and 0.4, the products 0.48 and 0.08 become
// about 0.857 and 0.143. A missing reading adds nothing.
PageScores page_scores(const PageEvidence& page, std::size_t n) {
  PageScores scores{fitting(page.name, n), fitting(page.number, n), {}, {}};
  scores.combined.assign(n, 0.0);
  for (std::size_t s = 0; s < n; ++s) {
    if (scores.name) scores.combined[s] += (*scores.name)[s];
    if (scores.number) scores.combined[s] += (*scores.number)[s];
  }
  scores.shares = log_softmax_scores(scores.combined);
  for (double& share : scores.shares) share = std::exp(share);
  return scores;
}

// The owner (by assignment row) of each evidence page, or none.
std::vector<std::optional<std::size_t>> assign_owners(const std::vector<PageScores>& pages,
                                                      std::size_t n, std::size_t per) {
  std::vector<std::optional<std::size_t>> owners(pages.size());
  std::vector<std::size_t> rows;
  // Only pages with a reading enter the matrix, so `rows` leads from a matrix row back to its
  // page.
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (pages[p].evidence()) rows.push_back(p);
  }
  const std::size_t k = rows.size();
  if (k == 0 || n == 0) return owners;
  // Each student has `per` neighbouring columns, so column j belongs to student j / per: with
  // `per` 2, columns 4 and 5 are student 2. The k dummy columns after them give each page a finite
  // way out when there are more pages than slots.
  const std::size_t slots = n * per;
  std::vector<std::vector<double>> cost(k, std::vector<double>(slots + k, kDummyCost));
  for (std::size_t r = 0; r < k; ++r) {
    const std::vector<double>& combined = pages[rows[r]].combined;
    for (std::size_t j = 0; j < slots; ++j) {
      // +∞ would give a −∞ cost, and δ −∞ turns the potentials into NaN.
      const double c = std::min(combined[j / per], std::numeric_limits<double>::max());
      // The assignment looks for the least cost, so the sign is turned to make a higher score
      // cheaper.
      cost[r][j] = -c;
    }
  }
  const std::vector<std::size_t> columns = min_cost_assignment(cost);
  for (std::size_t r = 0; r < k; ++r) {
    if (columns[r] < slots) owners[rows[r]] = columns[r] / per;
  }
  return owners;
}

PageOwner page_record(const PageScores& scores, std::optional<std::size_t> owner, std::size_t n) {
  PageOwner record;
  if (scores.name) record.nameBest = first_best(*scores.name);
  if (scores.number) record.numberBest = first_best(*scores.number);
  // The defaults of the record stand for a page without an owner: unassigned, reason `empty`,
  // share 0 and no candidates.
  if (!owner) return record;
  const std::size_t o = *owner;
  record.owner = o;
  record.share = scores.shares[o];
  const bool both = scores.name && scores.number;
  // The page limit can push a page to a student who is not its best one, and such a page fails
  // here. Only one reading has to name the owner: name shares 0.99 and 0.01 with number shares 0.4
  // and 0.6 combine to about 0.985 for the first student, which is sure although the readings
  // differ.
  const bool sure = both && (record.nameBest == o || record.numberBest == o) &&
                    first_best(scores.combined) == o && record.share >= kSureShare;
  record.status = sure ? OwnerStatus::sure : OwnerStatus::unsure;
  if (sure) {
    record.reason = OwnerReason::none;
  } else if (!both) {
    record.reason = OwnerReason::missing_reading;
  } else if (record.nameBest != record.numberBest) {
    record.reason = OwnerReason::mismatch;
  } else {
    record.reason = OwnerReason::blurred;
  }
  std::vector<OwnerCandidate> others;
  for (std::size_t s = 0; s < n; ++s) {
    if (s != o) others.push_back({scores.shares[s], s});
  }
  // The comparison may dereference the shares because the loop above sets one for each entry.
  // Students with equal shares stay in roster order.
  stable_merge_sort(others, [](const OwnerCandidate& a, const OwnerCandidate& b) {
    return share_before(*a.share, *b.share);
  });
  // The owner goes first even if another student has a greater share. fill_owner_gaps relies on
  // this when it keeps the first entry and reorders the rest.
  record.candidates.push_back({record.share, o});
  for (std::size_t i = 0; i < others.size() && i < 3; ++i) record.candidates.push_back(others[i]);
  return record;
}

// Takes two passes because the sure page may come after the page that conflicts with it. With
// `per` 1 and two pages that both give student 3 a share of 0.95, only one can own that student;
// if that one is sure, the other page's reason becomes `duplicate`.
void mark_conflicts(std::vector<PageOwner>& records, const std::vector<PageScores>& scores) {
  std::vector<bool> taken_sure;
  for (const PageOwner& record : records) {
    if (record.status != OwnerStatus::sure) continue;
    if (taken_sure.size() <= *record.owner) taken_sure.resize(*record.owner + 1, false);
    taken_sure[*record.owner] = true;
  }
  for (std::size_t p = 0; p < records.size(); ++p) {
    PageOwner& record = records[p];
    if (record.status != OwnerStatus::unsure || !scores[p].evidence()) continue;
    const std::size_t b = first_best(scores[p].combined);
    if (record.owner == b) continue;
    if (b < taken_sure.size() && taken_sure[b] && scores[p].shares[b] >= kSureShare) {
      record.reason = OwnerReason::duplicate;
    }
  }
}

}  // namespace

std::vector<PageOwner> owner_scores(const std::vector<PageEvidence>& pages,
                                    std::size_t roster_size, std::uint32_t per) {
  const std::size_t slots_per_student = per == 0 ? 1 : per;
  std::vector<PageScores> scores;
  scores.reserve(pages.size());
  for (const PageEvidence& page : pages) scores.push_back(page_scores(page, roster_size));
  const auto owners = assign_owners(scores, roster_size, slots_per_student);
  std::vector<PageOwner> records;
  records.reserve(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    records.push_back(page_record(scores[p], owners[p], roster_size));
  }
  mark_conflicts(records, scores);
  fill_owner_gaps(records, roster_size);
  return records;
}

// Adds the rows one by one and keeps those placed so far at the least total cost. Rows and columns
// count from 1 here; p[j] is the row in column j, 0 if free, and column 0 is a virtual start that
// holds the row being placed. Rows must be as long as the first.
Assignment min_cost_assignment_with_potentials(const std::vector<std::vector<double>>& cost) {
  Assignment result;
  const std::size_t k = cost.size();
  if (k == 0) return result;
  const std::size_t m = cost[0].size();
  std::vector<double> u(k + 1, 0.0), v(m + 1, 0.0);
  std::vector<std::size_t> p(m + 1, 0), way(m + 1, 0);
  for (std::size_t i = 1; i <= k; ++i) {
    p[0] = i;
    std::size_t j0 = 0;
    // minv[j] is the least reduced cost of reaching column j from the columns used so far, and
    // way[j] is the column it is reached from.
    std::vector<double> minv(m + 1, kInfinity);
    std::vector<bool> used(m + 1, false);
    do {
      used[j0] = true;
      const std::size_t i0 = p[j0];
      double delta = kInfinity;
      std::size_t j1 = 0;
      for (std::size_t j = 1; j <= m; ++j) {
        if (used[j]) continue;
        const double cur = cost[i0 - 1][j - 1] - u[i0] - v[j];
        if (cur < minv[j]) {
          minv[j] = cur;
          way[j] = j0;
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      // Shifting the potentials by delta brings the reduced cost of the step to j1 to 0 and leaves
      // the matched pairs at 0. Unused columns drop by the same amount, so minv stays right
      // without being computed again.
      for (std::size_t j = 0; j <= m; ++j) {
        if (used[j]) {
          u[p[j]] += delta;
          v[j] -= delta;
        } else {
          minv[j] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    // Walks back from the free column and moves each row one step along the path. If row 2 wants
    // column 1, held by row 1, and row 1 can go to column 3, then p[3] takes row 1 and p[1] takes
    // row 2.
    do {
      const std::size_t j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  result.columns.assign(k, 0);
  for (std::size_t j = 1; j <= m; ++j) {
    if (p[j] != 0) result.columns[p[j] - 1] = j - 1;
  }
  result.row_potentials = std::move(u);
  result.column_potentials = std::move(v);
  return result;
}

std::vector<std::size_t> min_cost_assignment(const std::vector<std::vector<double>>& cost) {
  return min_cost_assignment_with_potentials(cost).columns;
}

// Assumes that papers lie in roster order: the nearest sure pages before and after a page bound
// the window [lo, hi) of its likely students. Sure owners 4 and 8 leave 5, 6 and 7. With no sure
// page on a side, the window reaches to that end of the roster.
void fill_owner_gaps(std::vector<PageOwner>& pages, std::size_t roster_size) {
  // Owners of unsure pages count as taken too, so a proposal does not name a student whom the
  // assignment has already used.
  std::vector<bool> taken(roster_size, false);
  for (const PageOwner& page : pages) {
    if (page.owner && *page.owner < roster_size) taken[*page.owner] = true;
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    PageOwner& page = pages[p];
    if (page.status == OwnerStatus::sure) continue;
    std::size_t lo = 0;
    for (std::size_t q = p; q-- > 0;) {
      if (pages[q].status == OwnerStatus::sure) {
        lo = *pages[q].owner + 1;
        break;
      }
    }
    std::size_t hi = roster_size;
    for (std::size_t q = p + 1; q < pages.size(); ++q) {
      if (pages[q].status == OwnerStatus::sure) {
        hi = *pages[q].owner;
        break;
      }
    }
    // Neighbours that are adjacent or out of order leave no window: 8 before and 4 after give lo =
    // 9 and hi = 4. The page then keeps what it had.
    if (lo >= hi) continue;
    if (page.status == OwnerStatus::unassigned) {
      page.candidates.clear();
      page.owner.reset();
      for (std::size_t s = lo; s < hi && page.candidates.size() < 3; ++s) {
        if (!taken[s]) page.candidates.push_back({std::nullopt, s});
      }
      // Status and reason stay as they were, so the page still reads as unassigned and the owner
      // is only a proposal.
      if (!page.candidates.empty()) page.owner = page.candidates.front().student;
    } else if (page.candidates.size() >= 2) {
      // Only the runners-up move, those inside the window first, and each group keeps its order by
      // share. With a window of 5 to 7, candidates 2, 9, 6, 5 become 2, 6, 5, 9.
      std::vector<OwnerCandidate> inside, outside;
      for (std::size_t c = 1; c < page.candidates.size(); ++c) {
        const std::size_t s = page.candidates[c].student;
        (s >= lo && s < hi ? inside : outside).push_back(page.candidates[c]);
      }
      page.candidates.resize(1);
      page.candidates.insert(page.candidates.end(), inside.begin(), inside.end());
      page.candidates.insert(page.candidates.end(), outside.begin(), outside.end());
    }
  }
}

}  // namespace mireudam::scan::owner
