/*
 * Finds where in a form field a student wrote and scores that writing against a roster. Positions
 * arrive in page pixels while the picture read has half that size, so half_index converts them
 * before each pixel loop. handwriting_area takes the background level first, then has ink_count
 * measure both sides of the printed labels against it. read_handwriting runs the recogniser over
 * the crops and hands the raw scores to handwriting_shares, which keeps the best score per
 * student. Order carries identity throughout: entry i of a result belongs to student i.
 */
#include "scan/measures/handwriting_reading.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "scan/fields/hangul_key.h"
#include "scan/owner/log_softmax.h"

namespace mireudam::scan {
namespace {

// Page pixels that field_rows and ink_count leave out at the edges, which makes 3 rows or columns
// of the half-size picture.
constexpr float kEdgeTrim = 6.0f;
constexpr float kMarginShare = 0.3f;
constexpr float kBackgroundRank = 0.9f;
constexpr std::int32_t kDefaultBackground = 230;
constexpr std::int32_t kInkDepth = 45;
constexpr float kNarrowestPart = 0.25f;
constexpr std::string_view kUnexpectedOutput = "손글씨 인식 모델의 출력이 예상과 다릅니다";

// floor or ceil of v × 0.5, raised to 0 (NaN: 0).
std::int64_t half_index(float v, bool round_up) {
  // Starts are rounded down and ends up, so a half-size pixel that is only partly covered is
  // included: 101 to 105 gives 50 to 53.
  const float scaled = round_up ? std::ceil(v * 0.5f) : std::floor(v * 0.5f);
  // The negated test also catches NaN, for which scaled <= 0 would be false.
  if (!(scaled > 0)) return 0;
  // Keeps the cast within std::int64_t for huge or infinite input. An oversized start merely
  // leaves the caller's loop empty.
  if (scaled > 1e15f) return static_cast<std::int64_t>(1e15);
  return static_cast<std::int64_t>(scaled);
}

// A field at y 100 of height 60 gives floor(106 / 2) = 53 and ceil(154 / 2) = 77. A very flat
// field gives a start at or past the end, which the pixel loops treat as no rows.
FieldRows field_rows(const ocr::Box& field, const ocr::GrayPicture& half) {
  return {half_index(field.y + kEdgeTrim, false),
          std::min<std::int64_t>(half_index(field.y + field.h - kEdgeTrim, true), half.height)};
}

// The level at rank ⌊0.9 × count⌋ of the field's half-size pixels, or 230 for none.
std::int32_t background_level(const ocr::Box& field, const ocr::GrayPicture& half,
                              FieldRows rows) {
  // The columns are not trimmed here, unlike in ink_count. The rows need no further check because
  // field_rows already keeps them inside the picture.
  const std::int64_t from = half_index(field.x, false);
  const std::int64_t to = std::min<std::int64_t>(half_index(field.x + field.w, true), half.width);
  std::array<std::uint64_t, 256> histogram{};
  std::uint64_t count = 0;
  for (std::int64_t row = rows.from; row < rows.to; ++row) {
    for (std::int64_t column = from; column < to; ++column) {
      ++histogram[half.pixels[static_cast<std::size_t>(row) * half.width +
                              static_cast<std::size_t>(column)]];
      ++count;
    }
  }
  // 1000 pixels give rank 900, so the loop below stops at the level of the 901st pixel counted
  // from black. A rank this high lets dark writing cover much of the field without lowering the
  // result.
  const auto rank = static_cast<std::uint64_t>(kBackgroundRank * static_cast<float>(count));
  if (count == 0 || rank >= count) return kDefaultBackground;
  std::uint64_t seen = 0;
  for (std::size_t level = 0; level < histogram.size(); ++level) {
    seen += histogram[level];
    if (seen > rank) return static_cast<std::int32_t>(level);
  }
  return kDefaultBackground;
}

bool inside_a_word(float x, float y, const std::vector<ocr::OcrWord>& words) {
  return std::any_of(words.begin(), words.end(), [&](const ocr::OcrWord& word) {
    return word.x <= x && x <= word.x + word.w && word.y <= y && y <= word.y + word.h;
  });
}

// Pads to at least two digits: 7 becomes 07, while 12 and 100 stay as they are.
std::string two_digits(std::uint32_t value) { return fmt::format("{:02}", value); }

}  // namespace

std::uint64_t ink_count(const ocr::GrayPicture& half, float left, float right, FieldRows rows,
                        std::int32_t background, const std::vector<ocr::OcrWord>& words) {
  // half_index turns NaN into 0, so without this test an unknown left edge would count ink from
  // the first column.
  if (std::isnan(left) || std::isnan(right)) return 0;
  const std::int64_t from = half_index(left + kEdgeTrim, false);
  const std::int64_t to =
      std::min<std::int64_t>(half_index(right - kEdgeTrim, true), half.width);
  const std::int64_t row_to = std::min<std::int64_t>(rows.to, half.height);
  // With a background of 230 the threshold is 185, so 184 is the lightest level counted as ink.
  const std::int32_t threshold = background - kInkDepth;
  std::uint64_t ink = 0;
  // The rows come from the caller, so both ends are held inside the picture before they are used
  // as an index.
  for (std::int64_t row = std::max<std::int64_t>(rows.from, 0); row < row_to; ++row) {
    for (std::int64_t column = from; column < to; ++column) {
      const std::int32_t level = half.pixels[static_cast<std::size_t>(row) * half.width +
                                             static_cast<std::size_t>(column)];
      if (level >= threshold) continue;
      // Column and row are doubled to get back to page coordinates, in which the words are given.
      // Leaving out the words keeps a printed label from outweighing the handwriting.
      if (!words.empty() && inside_a_word(static_cast<float>(2 * column),
                                          static_cast<float>(2 * row), words)) {
        continue;
      }
      ++ink;
    }
  }
  return ink;
}

// Takes the matching labels as one span, from the leftmost left edge to the rightmost right edge,
// and weighs what lies outside it. For a field at x 100 of width 400 with a label from 110 to 170
// of height 30, the margin is 9: the right part starts at 179 and is 321 wide, the left part is 1
// wide.
std::optional<ocr::Box> handwriting_area(const ocr::Box& field,
                                         const std::vector<ocr::OcrWord>& words,
                                         const std::set<std::string>& recurring,
                                         const ocr::GrayPicture& half) {
  float tallest = 0;
  float right = -std::numeric_limits<float>::infinity();
  float left = std::numeric_limits<float>::infinity();
  bool found = false;
  for (const ocr::OcrWord& word : words) {
    const float cx = word.x + word.w * 0.5f;
    const float cy = word.y + word.h * 0.5f;
    const bool inside = field.x < cx && cx < field.x + field.w && field.y < cy &&
                        cy < field.y + field.h;
    if (!inside || !recurring.contains(hangul_only(word.text))) continue;
    found = true;
    tallest = std::max(tallest, word.h);
    right = std::max(right, word.x + word.w);
    left = std::min(left, word.x);
  }
  if (!found) return std::nullopt;
  const float margin = kMarginShare * tallest;
  const FieldRows rows = field_rows(field, half);
  // One level serves both sides; with a level for each, the two ink counts could not be compared.
  const std::int32_t background = background_level(field, half, rows);

  const float right_start = right + margin;
  const float right_width = (field.x + field.w) - right_start;
  const float left_width = (left - margin) - field.x;
  const std::uint64_t right_ink =
      right_width > 0 ? ink_count(half, right_start, field.x + field.w, rows, background, words)
                      : 0;
  const std::uint64_t left_ink =
      left_width > 0 ? ink_count(half, field.x, left - margin, rows, background, words) : 0;
  const bool take_right = right_ink >= left_ink;
  const float start = take_right ? right_start : field.x;
  const float width = take_right ? right_width : left_width;
  // A maximum of 0 means that both sides are blank. The negated comparison also refuses a NaN
  // width. In the example above 321 passes the limit of 100.
  if (std::max(right_ink, left_ink) == 0 || !(width >= kNarrowestPart * field.w)) {
    return std::nullopt;
  }
  return ocr::Box{std::round(start), field.y, std::round(width), field.h};
}

std::vector<std::string> number_texts(const domain::ScanRosterRow& student) {
  const std::string g = std::to_string(student.grade);
  const std::string c = std::to_string(student.ban);
  const std::string n = std::to_string(student.no);
  const std::string c2 = two_digits(student.ban);
  const std::string n2 = two_digits(student.no);
  std::vector<std::string> texts{g + c2 + n2,         g + c + n2, g + "-" + c + "-" + n,
                                 g + "-" + c + "-" + n2, g + " " + c + " " + n, g + c2 + n,
                                 n,                   n2};
  // std::unique drops only neighbouring duplicates, hence the sort. For grade 1, class 12, number
  // 15 padding changes nothing and the eight forms shrink to four: 1 12 15, 1-12-15, 11215 and 15.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Without crops the recogniser is not called and both parts of the result stay empty.
Result<HandwritingReading> read_handwriting(const handocr::HandwritingModel& model,
                                            const CropHolder& crops,
                                            const std::vector<domain::ScanRosterRow>& students) {
  std::vector<std::string> names;
  names.reserve(students.size());
  for (const domain::ScanRosterRow& student : students) names.push_back(student.name);
  std::vector<std::vector<double>> name_scores;
  for (const handocr::PreparedCrop& crop : crops.names) {
    auto scores = handocr::recognize_handwriting(model, crop.picture, names);
    if (!scores) return fail(std::move(scores).error());
    name_scores.push_back(std::move(*scores));
  }
  std::optional<std::vector<std::vector<double>>> number_scores;
  if (crops.number) {
    std::vector<std::string> texts;
    // How many texts each student added, in student order, to cut the flat score list apart again.
    // With 8 and 4 texts the first student gets scores 0 to 7 and the second 8 to 11.
    std::vector<std::size_t> counts;
    for (const domain::ScanRosterRow& student : students) {
      std::vector<std::string> own = number_texts(student);
      counts.push_back(own.size());
      // Students can share a text, such as 1111 for class 1 number 11 and class 11 number 1 of
      // grade 1. The copies stay in, so that each student keeps a complete range of scores.
      texts.insert(texts.end(), own.begin(), own.end());
    }
    auto scores = handocr::recognize_handwriting(model, crops.number->picture, texts);
    if (!scores) return fail(std::move(scores).error());
    // The recogniser gives one score per text; anything else cannot be cut back per student.
    if (scores->size() != texts.size()) return fail(std::string(kUnexpectedOutput));
    number_scores.emplace();
    std::size_t first = 0;
    for (std::size_t count : counts) {
      number_scores->emplace_back(scores->begin() + static_cast<std::ptrdiff_t>(first),
                                  scores->begin() + static_cast<std::ptrdiff_t>(first + count));
      first += count;
    }
  }
  return handwriting_shares(name_scores, number_scores);
}

// Merges before the softmax, so the shares weigh students against each other and not crops: name
// scores {-3, -1} and {-2, -4} become {-2, -1}.
HandwritingReading handwriting_shares(
    const std::vector<std::vector<double>>& name_scores,
    const std::optional<std::vector<std::vector<double>>>& number_scores) {
  HandwritingReading reading;
  if (!name_scores.empty()) {
    std::vector<double> best = name_scores.front();
    for (std::size_t crop = 1; crop < name_scores.size(); ++crop) {
      const std::vector<double>& scores = name_scores[crop];
      // Lists of unequal length are merged over their common part only, and the result keeps the
      // length of the first list.
      const std::size_t count = std::min(best.size(), scores.size());
      for (std::size_t i = 0; i < count; ++i) {
        if (scores[i] > best[i] || (std::isnan(best[i]) && !std::isnan(scores[i]))) {
          best[i] = scores[i];
        }
      }
    }
    reading.names = owner::log_softmax_scores(best);
  }
  if (number_scores) {
    std::vector<double> best;
    best.reserve(number_scores->size());
    for (const std::vector<double>& scores : *number_scores) {
      double top = -std::numeric_limits<double>::infinity();
      for (double score : scores) {
        // NaN fails this comparison, so a student whose scores are all NaN stays at minus
        // infinity.
        if (score > top) top = score;
      }
      best.push_back(top);
    }
    reading.numbers = owner::log_softmax_scores(best);
  }
  return reading;
}

}  // namespace mireudam::scan
