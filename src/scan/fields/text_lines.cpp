/*
 * Groups words greedily: they are sorted by vertical centre, then each is offered to the lines
 * opened so far, in creation order, and opens a new line when none takes it. A line's centre and
 * height shift with each word it accepts, so the outcome depends on that first sort. Only at the
 * end are the words of each line put in x order. The rectangle query is separate and hands back
 * references into the caller's vector.
 */
#include "scan/fields/text_lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mireudam::scan {
namespace {

// A stable merge sort under `before` (a strict "comes before"; pairs it does not order, such as
// NaN ones, keep their order). std::sort needs a strict weak ordering, which a comparison with
// NaN centres is not.
template <class T, class Before>
void stable_merge_sort(std::vector<T>& items, Before before) {
  std::vector<T> buffer(items.size());
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, items.size());
      const std::size_t hi = std::min(lo + 2 * width, items.size());
      // The right half wins only when strictly before the left item; ties take the left one, which
      // keeps the sort stable.
      std::size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) buffer[out++] = before(items[b], items[a]) ? items[b++] : items[a++];
      while (a < mid) buffer[out++] = items[a++];
      while (b < hi) buffer[out++] = items[b++];
    }
    items.swap(buffer);
  }
}

float centre_y(const ocr::OcrWord& word) { return word.y + 0.5f * word.h; }

struct Line {
  float cy = 0;
  float lh = 0;
  std::vector<ocr::OcrWord> words;
};

// NaN is tested first because std::max returns its first argument when a comparison fails, so a
// NaN `h` would win. With both NaN the result is NaN and no line accepts the word.
float tolerance(float h, float lh) {
  if (std::isnan(h)) return lh;
  if (std::isnan(lh)) return h;
  return std::max(h, lh);
}

// Widths 40 and 20 allow an overlap of 10; 12 refuses the word. Words side by side give a negative
// overlap and pass.
bool refuses(const Line& line, const ocr::OcrWord& word) {
  for (const ocr::OcrWord& other : line.words) {
    const float overlap =
        std::min(word.x + word.w, other.x + other.w) - std::max(word.x, other.x);
    if (overlap > 0.5f * std::min(word.w, other.w)) return true;
  }
  return false;
}

}  // namespace

std::vector<TextLine> group_words_into_lines(const std::vector<ocr::OcrWord>& words) {
  std::vector<ocr::OcrWord> sorted = words;
  if (sorted.size() >= 2) {
    stable_merge_sort(sorted, [](const ocr::OcrWord& a, const ocr::OcrWord& b) {
      return centre_y(a) < centre_y(b);
    });
  }
  std::vector<Line> lines;
  for (const ocr::OcrWord& word : sorted) {
    const float wcy = centre_y(word);
    bool taken = false;
    for (Line& line : lines) {
      const float t = tolerance(word.h, line.lh);
      // Written as a negated `<=` so that a NaN distance counts as too far and the word opens its
      // own line.
      if (!(std::abs(wcy - line.cy) <= 0.5f * t) || refuses(line, word)) continue;
      const auto k = static_cast<float>(line.words.size());
      // Running mean over the words held before this one: centre 100 from two words and a new 106
      // give 102. `k` has to be read before the push.
      line.cy = (line.cy * k + wcy) / (k + 1);
      line.lh = t;
      line.words.push_back(word);
      taken = true;
      break;
    }
    if (!taken) lines.push_back(Line{wcy, word.h, {word}});
  }
  std::vector<TextLine> out;
  for (Line& line : lines) {
    if (line.words.size() >= 2) {
      stable_merge_sort(line.words,
                        [](const ocr::OcrWord& a, const ocr::OcrWord& b) { return a.x < b.x; });
    }
    out.push_back(TextLine{std::move(line.words)});
  }
  return out;
}

std::vector<std::reference_wrapper<const ocr::OcrWord>> boxes_in_rect(
    const std::vector<ocr::OcrWord>& words, const ocr::Box& rect) {
  std::vector<std::reference_wrapper<const ocr::OcrWord>> inside;
  for (const ocr::OcrWord& word : words) {
    const float cx = word.x + 0.5f * word.w;
    const float cy = word.y + 0.5f * word.h;
    if (rect.x < cx && cx < rect.x + rect.w && rect.y < cy && cy < rect.y + rect.h) {
      inside.emplace_back(word);
    }
  }
  return inside;
}

}  // namespace mireudam::scan
