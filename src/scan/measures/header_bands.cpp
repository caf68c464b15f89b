/*
 * Decides which pages of a batch carry the header and spreads the header pages' band to pages that
 * look alike. header_page_flags only returns flags, while transfer_header_bands reads the header
 * flag stored in each record, so those must be set before it runs. It first gathers three measures
 * from the header pages alone: the band, the common top words and the typical label boxes. It then
 * tests the other pages by words or by labels and changes the matching records in place.
 */
#include "scan/measures/header_bands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "scan/measures/float_median.h"

namespace mireudam::scan {
namespace {

constexpr float kCommonShare = 0.6f;
constexpr float kLabelShare = 0.5f;
constexpr float kWordHitShare = 0.4f;
// The two centre limits are exclusive distances. The two slacks after them are inclusive shares of
// the typical box's own height and width.
constexpr float kCentreSideways = 40.0f;
constexpr float kCentreUpDown = 25.0f;
constexpr float kHeightSlack = 0.3f;
constexpr float kWidthSlack = 0.4f;

// A typical label box: centre x, centre y, width, height.
struct CentredBox {
  float cx = 0;
  float cy = 0;
  float w = 0;
  float h = 0;
};

// Positions count from 0, so the odd rule picks the first, third and fifth page, and n = 4 picks
// positions 0, 4 and 8.
bool is_header_position(std::size_t position, const storage::HeaderPages& rule) {
  switch (rule.kind) {
    case storage::HeaderPagesKind::kAll:
      return true;
    case storage::HeaderPagesKind::kOdd:
      return position % 2 == 0;
    case storage::HeaderPagesKind::kEvery:
      // An n of 0 is raised to 1, which avoids a division by zero and makes every page a header
      // page.
      return position % std::max<std::uint32_t>(rule.n, 1) == 0;
  }
  return false;
}

// Smallest and largest values seen, NaN left out.
struct Extent {
  // Starting at the infinities lets the first finite value win, while NaN fails both comparisons.
  // A bound that was never set stays infinite, which header_band takes as no extent.
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  void take_low(float v) {
    if (v < low) low = v;
  }
  void take_high(float v) {
    if (v > high) high = v;
  }
};

std::optional<ocr::Box> header_band(const std::vector<AnalysisPageRecord>& records) {
  Extent xs;
  Extent ys;
  bool any = false;
  for (const AnalysisPageRecord& record : records) {
    if (!record.header) continue;
    for (const PageField& area : record.reading.fields) {
      if (std::string_view(area.label).starts_with("top")) continue;
      any = true;
      xs.take_low(area.box.x);
      ys.take_low(area.box.y);
      xs.take_high(area.box.x + area.box.w);
      ys.take_high(area.box.y + area.box.h);
    }
  }
  // Areas whose every value is NaN leave no extent either.
  if (!any || !std::isfinite(xs.low) || !std::isfinite(ys.low) || !std::isfinite(xs.high) ||
      !std::isfinite(ys.high)) {
    return std::nullopt;
  }
  // Areas from (100, 50) to (300, 90) and from (350, 60) to (500, 110) join to a box at 100, 50 of
  // width 400 and height 60.
  return ocr::Box{xs.low, ys.low, xs.high - xs.low, ys.high - ys.low};
}

std::set<std::string> common_top_words(const std::vector<AnalysisPageRecord>& records,
                                       std::size_t header_count) {
  std::map<std::string, std::uint64_t> tally;
  for (const AnalysisPageRecord& record : records) {
    if (!record.header) continue;
    for (const std::string& word : record.reading.top_texts) ++tally[word];
  }
  // With 7 header pages the limit is 4.2, so a word needs a tally of 5.
  const float needed = kCommonShare * static_cast<float>(header_count);
  std::set<std::string> common;
  for (const auto& [word, count] : tally) {
    if (static_cast<float>(count) >= needed) common.insert(word);
  }
  return common;
}

// Each of the four values gets its own median, so a typical box need not equal any box that was
// seen, and a single stray hit has little pull.
std::vector<CentredBox> typical_label_boxes(const std::vector<AnalysisPageRecord>& records,
                                            std::size_t header_count) {
  std::map<std::string, std::vector<CentredBox>> tally;
  for (const AnalysisPageRecord& record : records) {
    if (!record.header) continue;
    for (const LabelHit& hit : record.reading.labels) {
      if (hit.presenter_line) continue;
      tally[std::string(hit.label)].push_back(
          {hit.x + hit.w * 0.5f, hit.y + hit.h * 0.5f, hit.w, hit.h});
    }
  }
  const float needed = kLabelShare * static_cast<float>(header_count);
  std::vector<CentredBox> typical;
  for (const auto& [label, boxes] : tally) {
    // With 7 header pages a label needs 4 boxes, since 3 lie below 3.5. A label enters the tally
    // together with its first box, so the medians below have a value.
    if (static_cast<float>(boxes.size()) < needed) continue;
    std::array<std::vector<float>, 4> values;
    for (const CentredBox& box : boxes) {
      values[0].push_back(box.cx);
      values[1].push_back(box.cy);
      values[2].push_back(box.w);
      values[3].push_back(box.h);
    }
    typical.push_back({*float_median(values[0]), *float_median(values[1]),
                       *float_median(values[2]), *float_median(values[3])});
  }
  return typical;
}

bool word_test(const AnalysisPageRecord& record, const std::set<std::string>& common) {
  if (common.size() < 2) return false;
  std::uint64_t hits = 0;
  for (const std::string& word : record.reading.top_texts) hits += common.contains(word) ? 1 : 0;
  // The floor of 2 decides for up to 5 common words. With 8 the limit is 3.2, so 4 hits are
  // needed.
  const float needed = std::max(kWordHitShare * static_cast<float>(common.size()), 2.0f);
  return static_cast<float>(hits) >= needed;
}

// A typical height of 30 admits 21 to 39, a typical width of 80 admits 48 to 112. A NaN in either
// box fails a comparison, so such a box does not match.
bool matches_typical(const ocr::Box& b, const CentredBox& t) {
  return std::fabs(b.x + b.w * 0.5f - t.cx) < kCentreSideways &&
         std::fabs(b.y + b.h * 0.5f - t.cy) < kCentreUpDown &&
         std::fabs(b.h - t.h) <= kHeightSlack * t.h && std::fabs(b.w - t.w) <= kWidthSlack * t.w;
}

bool label_test(const AnalysisPageRecord& record, const std::vector<CentredBox>& typical) {
  std::size_t matches = 0;
  // Counts the typical boxes that were found, not the words: several words near one label add only
  // 1.
  for (const CentredBox& t : typical) {
    const auto& boxes = record.reading.top_word_boxes;
    if (std::any_of(boxes.begin(), boxes.end(),
                    [&](const ocr::Box& b) { return matches_typical(b, t); })) {
      ++matches;
    }
  }
  // A lone typical box must be found; of two or more, two are enough. The first condition matters
  // when there are none, because the minimum is then 0 and would let every page pass.
  return matches >= 1 && matches >= std::min<std::size_t>(typical.size(), 2);
}

}  // namespace

std::vector<bool> header_page_flags(const std::vector<bool>& own_flags,
                                    const std::optional<storage::FormTemplate>& form) {
  if (!form || (!form->name_box && !form->number_box)) return own_flags;
  // Once the form's rule applies, own_flags supplies only the number of pages.
  std::vector<bool> flags(own_flags.size());
  for (std::size_t position = 0; position < flags.size(); ++position) {
    flags[position] = is_header_position(position, form->header_pages);
  }
  return flags;
}

// Run it once per set of records: a transferred page still has its header flag unset, so a second
// call would match it again and append the band twice.
std::optional<ocr::Box> transfer_header_bands(std::vector<AnalysisPageRecord>& records) {
  const auto header_count = static_cast<std::size_t>(std::count_if(
      records.begin(), records.end(), [](const AnalysisPageRecord& r) { return r.header; }));
  const std::optional<ocr::Box> band = header_band(records);
  const std::set<std::string> common = common_top_words(records, header_count);
  const std::vector<CentredBox> typical = typical_label_boxes(records, header_count);
  // The measures were taken beforehand and from header pages only, so changes made in this loop
  // cannot sway the verdict on later pages.
  for (AnalysisPageRecord& record : records) {
    if (record.header) continue;
    if (!word_test(record, common) && !label_test(record, typical)) continue;
    // Set even when there is no band, so a page can be marked as transferred without gaining an
    // area.
    record.transferred = 1;
    if (band) record.reading.fields.push_back({std::string(kTransferredBandReason), *band, 0, 0});
  }
  return band;
}

}  // namespace mireudam::scan
