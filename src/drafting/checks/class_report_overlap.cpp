/*
 * Counts once, for every pair of texts in a class, how many shingles their sentences and their
 * whole texts share. The constructor lays out one flat array with a block per pair a < b and fills
 * it row by row in parallel. The readers then only compute positions, swapping the two students
 * when they are asked for in the other order.
 */
#include "drafting/checks/internal/class_report_overlap.h"

#include <utility>

#include "text/text_compare.h"
#include "util/run_parallel.h"

namespace mireudam::ai::checks {

ClassOverlap::ClassOverlap(std::vector<const PeerForms*> forms, unsigned threads)
    : forms_(std::move(forms)),
      first_(forms_.size() * forms_.size(), 0),
      wholes_(forms_.size() * forms_.size(), 0) {
  const std::size_t n = forms_.size();
  // Every pair's block is placed first, so that the rows can then be counted side by side.
  std::size_t total = 0;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      // With 2, 3 and 1 sentences, pair 0-1 starts at 0 and takes 6 counts, pair 0-2 starts at 6
      // and takes 2, pair 1-2 starts at 8 and takes 3, 11 in total.
      first_[a * n + b] = total;
      total += forms_[a]->shingles.size() * forms_[b]->shingles.size();
    }
  }
  sentences_.resize(total);
  // Task a writes only the blocks and mirrored cells of pairs whose smaller index is a, so no two
  // tasks touch the same element and no lock is needed. The array has its full size beforehand, as
  // growing it would move it under the threads.
  util::run_parallel(n, threads, [&](std::size_t a) {
    const PeerForms& left = *forms_[a];
    // Student a's sentences go into one table, so each later sentence is read once for all.
    std::vector<const text::ShingleSet*> sets;
    for (const text::ShingleSet& set : left.shingles) sets.push_back(&set);
    const text::ShingleOverlap overlap(std::move(sets));
    std::vector<std::size_t> shared;
    for (std::size_t b = a + 1; b < n; ++b) {
      const PeerForms& right = *forms_[b];
      const std::size_t first = first_[a * n + b];
      const std::size_t columns = right.shingles.size();
      for (std::size_t y = 0; y < columns; ++y) {
        overlap.shared_with(right.shingles[y], shared);
        for (std::size_t x = 0; x < shared.size(); ++x) {
          sentences_[first + x * columns + y] = shared[x];
        }
      }
      if (left.whole && right.whole) {
        // When either text has no whole form, both cells keep their initial 0.
        wholes_[a * n + b] = wholes_[b * n + a] = left.whole->shared_with(*right.whole);
      }
    }
  });
}

// The two indexes must differ, because a text has no block against itself.
std::size_t ClassOverlap::sentences(std::size_t a, std::size_t x, std::size_t b,
                                    std::size_t y) const {
  const std::size_t n = forms_.size();
  if (a > b) return sentences(b, y, a, x);
  return sentences_[first_[a * n + b] + x * forms_[b]->shingles.size() + y];
}

// Returns a view into sentences_, valid while this object lives. Sentence s of a and sentence i of
// b meet at s * candidate_step + i * peer_step. For a > b the stored rows are the peer's, so the
// steps trade places: with 3 sentences in a they are 1 and 3.
PeerCounts ClassOverlap::counts(std::size_t a, std::size_t b) const {
  const std::size_t n = forms_.size();
  PeerCounts counts;
  counts.whole = wholes(a, b);
  if (a < b) {
    counts.sentences = sentences_.data() + first_[a * n + b];
    counts.candidate_step = forms_[b]->shingles.size();
    counts.peer_step = 1;
  } else {
    counts.sentences = sentences_.data() + first_[b * n + a];
    counts.candidate_step = 1;
    counts.peer_step = forms_[a]->shingles.size();
  }
  return counts;
}

}  // namespace mireudam::ai::checks
