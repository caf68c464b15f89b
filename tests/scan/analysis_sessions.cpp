/*
 * Builds page pictures, sessions and rosters in which a student is known by a number of bars
 * instead of real handwriting. draw_code puts the bars into a box, count_strokes reads them back
 * from a crop, and StrokeScorer compares that count with the code of each candidate. Codes follow
 * roster order, so row i answers to i + 1 bars.
 */
#include "analysis_sessions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ocr/picture_paint.h"
#include "platform/file_system.h"

namespace mireudam::scan::test {
namespace {

constexpr int kBarWidth = 3;
constexpr int kBarGap = 6;
constexpr int kBarHeight = 16;

const char* const kFamilyNames[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임"};
const char* const kGivenNames[] = {"민준", "서연", "지호", "수아", "하준", "지우", "도윤",
                                   "서윤", "시우", "하은", "주원", "지민", "예준"};

}  // namespace

storage::RelBox relative(const ocr::Box& box) {
  const float w = static_cast<float>(kPageWidth);
  const float h = static_cast<float>(kPageHeight);
  return {box.x / w, box.y / h, box.w / w, box.h / h};
}

ocr::RgbPicture blank_page() {
  return {kPageWidth, kPageHeight,
          std::vector<std::uint8_t>(std::size_t{kPageWidth} * kPageHeight * 3, 255)};
}

// Bars start 16 in and repeat every 9 pixels, with no check against the box width: kNameBox (200
// wide) holds 21 and kNumberBox (120 wide) holds 12. They are centred in height so that the middle
// row count_strokes reads crosses them.
void draw_code(ocr::RgbPicture& picture, const ocr::Box& box, int strokes) {
  std::vector<ocr::Box> bars;
  const float top = box.y + (box.h - kBarHeight) / 2;
  for (int i = 0; i < strokes; ++i) {
    bars.push_back({box.x + 16 + static_cast<float>(i * (kBarWidth + kBarGap)), top,
                    static_cast<float>(kBarWidth), static_cast<float>(kBarHeight)});
  }
  ocr::paint_boxes_black(picture, bars);
}

ocr::RgbPicture coded_page(int name_strokes, int number_strokes) {
  ocr::RgbPicture picture = blank_page();
  draw_code(picture, kNameBox, name_strokes);
  draw_code(picture, kNumberBox, number_strokes);
  return picture;
}

// Counts the changes from light to dark, so a bar's width does not matter, but bars that touch
// count as one. A bar at the left edge counts too, as the scan starts outside ink.
int count_strokes(const ocr::GrayPicture& crop) {
  if (crop.width == 0 || crop.height == 0) return 0;
  const std::uint32_t row = crop.height / 2;
  int count = 0;
  bool inside = false;
  for (std::uint32_t x = 0; x < crop.width; ++x) {
    const bool ink = crop.pixels[std::size_t{row} * crop.width + x] < 128;
    if (ink && !inside) ++count;
    inside = ink;
  }
  return count;
}

ValueBox field_at(const ocr::Box& box, LabelKind kind) {
  ValueBox field;
  field.box = box;
  field.label = kind == LabelKind::Name ? "이름" : "번호";
  field.kind = kind;
  field.ink = 100;
  return field;
}

// area_ opens inside temp_, so temp_ has to stay declared before it.
AnalysisSession::AnalysisSession()
    : area_(open_scan_page_area(temp_.path(), platform::local_file_system())) {}

ScanPageEntry& AnalysisSession::add_page(const ocr::RgbPicture& picture) {
  const std::uint32_t number = session.pages.empty() ? 1 : session.pages.rbegin()->first + 1;
  ScanPageEntry& entry = session.pages[number];
  entry.page = number;
  entry.reading.width = static_cast<float>(picture.width);
  entry.reading.height = static_cast<float>(picture.height);
  store_picture(entry, picture);
  return entry;
}

// A failed encode or write marks the test as failed but lets it run on, with the entry's file
// unchanged. The reading's size is not touched here; add_page sets it.
void AnalysisSession::store_picture(ScanPageEntry& entry, const ocr::RgbPicture& picture) {
  entry.width = picture.width;
  entry.height = picture.height;
  auto jpeg = ocr::encode_jpeg(picture);
  EXPECT_TRUE(jpeg.has_value());
  if (!jpeg) return;
  auto file = area_.write(*jpeg, {});
  EXPECT_TRUE(file.has_value());
  if (file) entry.file = *file;
}

std::vector<domain::ScanRosterRow> roster_of(std::size_t count) {
  std::vector<domain::ScanRosterRow> rows;
  for (std::size_t i = 0; i < count; ++i) {
    // Names stay distinct for the first 130 rows: rows 0 and 10 share 김 but take given names 0 and
    // (1 + 70) % 13 = 6. Row 130 would be 김민준 again, and StrokeScorer looks codes up by name.
    const std::string name = std::string(kFamilyNames[i % 10]) + kGivenNames[(i / 10 + i * 7) % 13];
    rows.push_back({fmt::format("s{}", i + 1), name, 1, 3, static_cast<std::uint32_t>(i + 1)});
  }
  return rows;
}

StrokeScorer::StrokeScorer(const std::vector<domain::ScanRosterRow>& roster) {
  for (std::size_t i = 0; i < roster.size(); ++i) {
    codes[roster[i].name] = static_cast<int>(i + 1);
    codes[fmt::format("{:02}", roster[i].no)] = static_cast<int>(i + 1);
  }
}

// The code is logged before `fails` is looked at, so failed calls show in asked() too. For a crop
// of 3 bars, "02", "03" and an unlisted text score −6, 0 and −∞. The lock guards just the log: set
// the public fields before other threads ask.
Result<std::vector<double>> StrokeScorer::recognize(
    const ocr::GrayPicture& crop, const std::vector<std::string>& candidates) const {
  const int code = count_strokes(crop);
  {
    std::lock_guard lock(mu_);
    asked_.push_back(code);
  }
  if (fails) return fail("손글씨 인식이 멈췄습니다");
  std::vector<double> scores;
  for (const std::string& text : candidates) {
    const auto known = codes.find(text);
    if (known == codes.end()) {
      scores.push_back(-std::numeric_limits<double>::infinity());
    } else {
      scores.push_back(known->second == code ? 0.0 : other_score);
    }
  }
  return scores;
}

std::vector<int> StrokeScorer::asked() const {
  std::lock_guard lock(mu_);
  return asked_;
}

// `input` points at this object's own clock and random source, so it is usable only while this
// object lives and stays in place.
InputParts::InputParts(std::vector<domain::ScanRosterRow> roster) {
  input.roster = std::move(roster);
  input.class_name = "1학년 3반";
  input.file_name = "과제.jpg";
  input.clock = &clock;
  input.random = &random;
}

}  // namespace mireudam::scan::test
