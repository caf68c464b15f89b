/*
 * Groups OCR words into vertical columns of name cells, from words below a name label and from
 * words whose left edges line up without one. Both paths end in stack_column_words, which stops at
 * a large gap, joins split pieces and pads the boxes. Labelled columns come first in the result,
 * and the same words may turn up again in a free one. The presenter flags must be set on the hits
 * beforehand, because such labels are skipped.
 */
#include "scan/fields/name_columns.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "scan/fields/hangul_key.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

constexpr std::size_t kMostCellSyllables = 4;

std::size_t syllable_count(const std::string& hangul) { return text::to_code_points(hangul).size(); }

// The allowed area is wider than the label. For a label at x 100, y 40, 50 wide and 20 high, a
// word must lie between x 55 and 195 and start below y 52.
bool below_label(const ocr::OcrWord& word, const LabelHit& hit) {
  return word.x >= hit.x - 0.9f * hit.w && word.x + word.w <= hit.x + 1.9f * hit.w &&
         word.y > hit.y + 0.6f * hit.h;
}

void label_columns(const std::vector<LabelHit>& labels, const std::vector<ocr::OcrWord>& words,
                   std::vector<std::vector<NameCell>>& columns) {
  for (const LabelHit& hit : labels) {
    if (hit.kind != LabelKind::Name || hit.presenter_line) continue;
    std::vector<ColumnCandidate> candidates;
    for (const ocr::OcrWord& word : words) {
      if (!below_label(word, hit)) continue;
      std::string hangul = hangul_only(word.text);
      if (!hangul.empty()) candidates.push_back({word, std::move(hangul)});
    }
    std::vector<NameCell> cells = stack_column_words(std::move(candidates), hit.y + hit.h, hit.h);
    // Two cells are enough under a label, while a free column needs three because nothing else
    // marks it as names.
    if (cells.size() >= 2) columns.push_back(std::move(cells));
  }
}

void free_columns(const std::vector<ocr::OcrWord>& words,
                  std::vector<std::vector<NameCell>>& columns) {
  std::vector<ColumnCandidate> candidates;
  for (const ocr::OcrWord& word : words) {
    std::string hangul = hangul_only(word.text);
    const std::size_t count = syllable_count(hangul);
    if (count >= 1 && count <= 4 && word.h * 5 > word.w) candidates.push_back({word, std::move(hangul)});
  }
  if (candidates.empty()) return;
  std::vector<float> heights;
  std::vector<float> xs;
  for (const ColumnCandidate& candidate : candidates) {
    heights.push_back(candidate.word.h);
    xs.push_back(candidate.word.x);
  }
  // Boxes that are not finite must not reach the sorting with a broken order.
  const auto by_value = [](float a, float b) {
    // NaN sorts after every number, and two NaN values count as equal.
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
  };
  std::stable_sort(heights.begin(), heights.end(), by_value);
  std::stable_sort(xs.begin(), xs.end(), by_value);
  // The middle height serves as the scale for all the distances below; for an even count it is the
  // upper of the two middle values.
  const float reference = heights[heights.size() / 2];
  const float reach = 0.6f * reference;

  std::vector<float> used;
  for (const float k : xs) {
    // Each left edge in ascending order may start a column unless it lies close to one already
    // used. With a reference of 20 the reach is 12, so after a column at 100 the edge 105 is
    // skipped and 130 is tried.
    if (std::any_of(used.begin(), used.end(), [&](float u) { return std::fabs(k - u) < reach; })) {
      continue;
    }
    std::vector<ColumnCandidate> group;
    for (const ColumnCandidate& candidate : candidates) {
      // Words are copied, not moved, because a word can lie within reach of two starting edges.
      if (std::fabs(candidate.word.x - k) < reach) group.push_back(candidate);
    }
    if (group.size() < 3) continue;
    used.push_back(k);
    std::stable_sort(group.begin(), group.end(), [&](const ColumnCandidate& a, const ColumnCandidate& b) {
      return by_value(a.word.y, b.word.y);
    });
    std::vector<ColumnCandidate> run;
    const auto close_run = [&] {
      if (run.empty()) return;
      // The top has to be read before the run is moved away. Starting from it, the first word
      // always passes the gap test in stack_column_words.
      const float start = run.front().word.y;
      std::vector<NameCell> cells = stack_column_words(std::move(run), start, reference);
      if (cells.size() >= 3) columns.push_back(std::move(cells));
      run.clear();
    };
    for (ColumnCandidate& candidate : group) {
      // Splitting here lets the words after a large gap form a column of their own;
      // stack_column_words alone would drop them.
      if (!run.empty() &&
          candidate.word.y > run.back().word.y + run.back().word.h + 6 * reference) {
        close_run();
      }
      run.push_back(std::move(candidate));
    }
    close_run();
  }
}

ocr::Box union_box(const ocr::Box& a, const ocr::Box& b) {
  const float left = std::min(a.x, b.x);
  const float top = std::min(a.y, b.y);
  return {left, top, std::max(a.x + a.w, b.x + b.w) - left, std::max(a.y + a.h, b.y + b.h) - top};
}

}  // namespace

// Works from top to bottom and ends at the first gap of more than six reference heights, ignoring
// whatever lies lower. `start` is the edge from which the first gap is measured.
std::vector<NameCell> stack_column_words(std::vector<ColumnCandidate> candidates, float start,
                                         float reference) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ColumnCandidate& a, const ColumnCandidate& b) {
                     if (std::isnan(a.word.y)) return false;
                     return std::isnan(b.word.y) || a.word.y < b.word.y;
                   });
  std::vector<NameCell> cells;
  float bottom = start;
  for (const ColumnCandidate& candidate : candidates) {
    const ocr::OcrWord& word = candidate.word;
    if (word.y > bottom + 6 * reference) break;
    bottom = word.y + word.h;
    const ocr::Box box{word.x, word.y, word.w, word.h};
    if (!cells.empty()) {
      NameCell& cell = cells.back();
      // A piece joins the cell above when it overlaps it sideways and the gap is under 0.9 of its
      // own height: 15 joins for a piece 20 high, 18 does not. The syllable limit is tested before
      // joining, so a cell of three can still grow past four.
      const bool joins = 0.9f * word.h > word.y - (cell.box.y + cell.box.h) &&
                         cell.box.x + cell.box.w > word.x && cell.box.x < word.x + word.w &&
                         syllable_count(cell.text) < kMostCellSyllables;
      if (joins) {
        cell.box = union_box(cell.box, box);
        cell.text += candidate.hangul;
        continue;
      }
    }
    cells.push_back({candidate.hangul, box});
  }
  for (NameCell& cell : cells) {
    // Padding waits until the stacking is done, since larger boxes would change the gap and
    // overlap tests. The reference caps it for tall joined cells.
    const float pad = 0.35f * std::min(cell.box.h, reference);
    cell.box = {cell.box.x - pad, cell.box.y - pad, cell.box.w + 2 * pad, cell.box.h + 2 * pad};
  }
  return cells;
}

std::vector<std::vector<NameCell>> find_name_columns(const std::vector<LabelHit>& labels,
                                                     const std::vector<ocr::OcrWord>& words) {
  std::vector<std::vector<NameCell>> columns;
  label_columns(labels, words, columns);
  free_columns(words, columns);
  return columns;
}

std::vector<std::vector<ocr::OcrWord>> find_label_boxes(const PageFieldScan& scan,
                                                        const std::vector<ocr::OcrWord>& words) {
  std::vector<std::vector<ocr::OcrWord>> out;
  for (const LabelHit& hit : scan.labels) {
    if (hit.presenter_line) continue;
    // A label with no words below still gets an empty entry. Skipped presenter labels get none, so
    // positions here need not match those in scan.labels.
    std::vector<ocr::OcrWord>& below = out.emplace_back();
    for (const ocr::OcrWord& word : words) {
      if (below_label(word, hit)) below.push_back(word);
    }
  }
  return out;
}

}  // namespace mireudam::scan
