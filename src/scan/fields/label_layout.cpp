/*
 * Finds printed labels in text lines and uses their number to decide how a page is turned. Runs of
 * one to three neighbouring words are matched against the vocabulary, weak matches survive only on
 * a line with a strong one, and runs inside a longer kept run are dropped. The strong labels left
 * are counted for each reading, and the counts are compared across the readings.
 */
#include "scan/fields/label_layout.h"

#include <algorithm>

#include "scan/fields/hangul_key.h"
#include "text/unicode_forms.h"

namespace mireudam::scan {
namespace {

// The division is exact, since each precomposed syllable takes three bytes of UTF-8.
std::size_t syllables(std::string_view text) { return hangul_only(text).size() / 3; }

// Whether words s to s + n − 1 may form one label: single syllables (or none) close together.
bool joinable(const std::vector<ocr::OcrWord>& words, std::size_t s, std::size_t n) {
  for (std::size_t i = s; i < s + n; ++i) {
    if (syllables(words[i].text) > 1) return false;
    if (i > s) {
      const ocr::OcrWord& a = words[i - 1];
      const ocr::OcrWord& b = words[i];
      // Written as a negated comparison so that a NaN coordinate also refuses the join. With a
      // word 20 high, a gap of up to 44 is accepted.
      if (!(b.x - (a.x + a.w) <= 2.2f * b.h)) return false;
    }
  }
  return true;
}

LabelHit hit_of(const std::vector<ocr::OcrWord>& words, std::size_t line, std::size_t s,
                std::size_t n, std::string text, const LabelMatch& match) {
  float left = words[s].x, top = words[s].y;
  float right = words[s].x + words[s].w, bottom = words[s].y + words[s].h;
  for (std::size_t i = s + 1; i < s + n; ++i) {
    left = std::min(left, words[i].x);
    top = std::min(top, words[i].y);
    right = std::max(right, words[i].x + words[i].w);
    bottom = std::max(bottom, words[i].y + words[i].h);
  }
  LabelHit hit;
  hit.text = std::move(text);
  hit.label = match.label;
  hit.x = left;
  hit.y = top;
  hit.w = right - left;
  hit.h = bottom - top;
  hit.line = line;
  hit.first = s;
  hit.count = n;
  hit.fuzzy = match.fuzzy;
  hit.bare = match.bare;
  hit.kind = match.kind;
  return hit;
}

// The strictly larger count keeps a hit from covering itself. When "번" and "호" stand apart, the
// bare hit on "번" is covered by the two-word hit "번호".
bool covered(const LabelHit& h, const std::vector<LabelHit>& retained) {
  return std::any_of(retained.begin(), retained.end(), [&](const LabelHit& g) {
    return g.line == h.line && g.count > h.count && g.first <= h.first &&
           g.first + g.count >= h.first + h.count;
  });
}

}  // namespace

LabelScan find_label_words(const std::vector<TextLine>& lines) {
  std::vector<LabelHit> found;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto& words = lines[l].words;
    for (std::size_t s = 0; s < words.size(); ++s) {
      for (std::size_t n = 1; n <= 3 && s + n <= words.size(); ++n) {
        // A single word skips the test, so a whole label read as one word can match despite having
        // several syllables.
        if (n > 1 && !joinable(words, s, n)) continue;
        std::string text;
        for (std::size_t i = s; i < s + n; ++i) text += words[i].text;
        const auto match = match_label_word(text);
        if (match) found.push_back(hit_of(words, l, s, n, std::move(text), *match));
      }
    }
  }
  LabelScan scan;
  for (const LabelHit& hit : found) {
    if (!hit.fuzzy && !hit.bare) scan.strong.push_back(hit);
  }
  // The strong hits are collected in full beforehand, because a weak hit may stand ahead of the
  // strong one on its line. scan.strong itself is not thinned by the covering test below.
  std::vector<LabelHit> retained;
  for (const LabelHit& hit : found) {
    const bool strong = !hit.fuzzy && !hit.bare;
    const bool beside_strong = std::any_of(scan.strong.begin(), scan.strong.end(),
                                           [&](const LabelHit& s) { return s.line == hit.line; });
    if (strong || beside_strong) retained.push_back(hit);
  }
  for (const LabelHit& hit : retained) {
    if (!covered(hit, retained)) scan.hits.push_back(hit);
  }
  return scan;
}

std::uint64_t count_label_hits(const std::vector<ocr::OcrWord>& words) {
  std::vector<ocr::OcrWord> composed = words;
  // The words are composed in a copy, leaving the caller's texts as they were.
  for (ocr::OcrWord& word : composed) word.text = text::to_nfc(word.text);
  const LabelScan scan = find_label_words(group_words_into_lines(composed));
  return static_cast<std::uint64_t>(std::count_if(scan.hits.begin(), scan.hits.end(), [](const LabelHit& hit) {
    return !hit.fuzzy && !hit.bare && hit.kind != LabelKind::Private;
  }));
}

std::optional<std::uint8_t> score_label_layout(const std::vector<OrientationCandidate>& candidates) {
  if (candidates.empty()) return std::nullopt;
  std::vector<std::uint64_t> counts;
  for (const OrientationCandidate& candidate : candidates) {
    counts.push_back(count_label_hits(candidate.words));
  }
  const std::uint64_t best = *std::max_element(counts.begin(), counts.end());
  // Past this check at least one count equals `best`, so `winner` is set by the loop. With counts
  // 2, 3, 3 and scores 10, 5, 8 the third candidate wins: the score only breaks ties.
  if (best == 0) return std::nullopt;
  const OrientationCandidate* winner = nullptr;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (counts[i] != best) continue;
    const OrientationCandidate& candidate = candidates[i];
    if (winner == nullptr || candidate.score > winner->score ||
        (candidate.score == winner->score && candidate.orientation < winner->orientation)) {
      winner = &candidate;
    }
  }
  return winner->orientation;
}

}  // namespace mireudam::scan
