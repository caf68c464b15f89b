// Which student owns each head page of a class's scanned papers, decided from the handwriting
// scores of the page's name and number boxes alone: the two readings combined into shares, pages
// assigned to students by a minimum-cost assignment under a per-student page limit, sure pages told
// from unsure ones, conflicts with sure pages marked, and students proposed for pages left empty
// from the roster order of their sure neighbours. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mireudam::scan::owner {

// One head page's readings: per roster student, the log-share that the box shows that student.
// A list whose length is not the roster size counts as absent.
struct PageEvidence {
  std::optional<std::vector<double>> name;
  std::optional<std::vector<double>> number;
};

enum class OwnerStatus : std::uint8_t { sure = 0, unsure = 1, unassigned = 2 };

// Why a page is not sure; `none` for a sure page. The report shows each under its own text.
enum class OwnerReason : std::uint8_t {
  none = 255,
  blurred = 0,          // both readings agree, but not firmly enough
  mismatch = 1,         // the name and the number point to different students
  duplicate = 2,        // the best student already owns a sure page
  empty = 3,            // the assignment gave the page no owner
  missing_reading = 4,  // an owner, but the name or the number reading is missing
};

struct OwnerCandidate {
  std::optional<double> share;  // absent for students proposed from the roster order
  std::size_t student = 0;
};

struct PageOwner {
  std::optional<std::size_t> owner;
  std::optional<std::size_t> nameBest;
  std::optional<std::size_t> numberBest;
  std::vector<OwnerCandidate> candidates;  // the owner first, then at most three others
  double share = 0.0;
  OwnerStatus status = OwnerStatus::unassigned;
  OwnerReason reason = OwnerReason::empty;
};

// One decision per page, in page order. `per` is the most pages one student may own (0 counts
// as 1); `roster_size` is n.
std::vector<PageOwner> owner_scores(const std::vector<PageEvidence>& pages,
                                    std::size_t roster_size, std::uint32_t per);

// Per row of `cost` (k rows of m ≥ k columns) a distinct column, with the least total cost
// (Kuhn–Munkres in its potentials form, rows added in order, the lowest column on ties). Costs
// that are +∞ or NaN are never chosen while a finite one is open.
std::vector<std::size_t> min_cost_assignment(const std::vector<std::vector<double>>& cost);

// The same, with the final potentials u (k + 1) and v (m + 1), for checking the algorithm.
struct Assignment {
  std::vector<std::size_t> columns;
  std::vector<double> row_potentials;
  std::vector<double> column_potentials;
};
Assignment min_cost_assignment_with_potentials(const std::vector<std::vector<double>>& cost);

// Proposes students for the pages that are not sure, from the sure pages around them (changes
// `pages` in place).
void fill_owner_gaps(std::vector<PageOwner>& pages, std::size_t roster_size);

}  // namespace mireudam::scan::owner
