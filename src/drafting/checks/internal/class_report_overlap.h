// The pieces every two written students' texts have in common, counted once for the class
// report: each sentence of one against each sentence of the other, and whole text against whole
// text. Every student's check, the similar-pair search and the class's mean similarity read these
// counts, so no two texts of a class are compared twice. Immutable after construction; holds
// pointers to the compare forms, which must outlive it; const calls may run concurrently.
#pragma once

#include <cstddef>
#include <vector>

#include "drafting/checks/internal/draft_check.h"

namespace mireudam::ai::checks {

class ClassOverlap {
 public:
  // One entry per student, in position order; a student without a whole text counts 0 against
  // every other whole text. The students' rows are counted on up to `threads` threads; the
  // counts do not depend on how many.
  explicit ClassOverlap(std::vector<const PeerForms*> forms, unsigned threads = 1);

  // The pieces sentence x of student a and sentence y of student b share; a != b.
  std::size_t sentences(std::size_t a, std::size_t x, std::size_t b, std::size_t y) const;
  // The pieces the whole texts of students a and b share; a != b.
  std::size_t wholes(std::size_t a, std::size_t b) const { return wholes_[a * forms_.size() + b]; }
  // What the check of student a reads of classmate b; points into this table.
  PeerCounts counts(std::size_t a, std::size_t b) const;

 private:
  std::vector<const PeerForms*> forms_;
  // Students a < b: sentence x of a against sentence y of b at
  // sentences_[first_[a * n + b] + x * (b's sentences) + y].
  std::vector<std::size_t> first_;
  std::vector<std::size_t> sentences_;
  std::vector<std::size_t> wholes_;  // a * n + b, both ways
};

}  // namespace mireudam::ai::checks
