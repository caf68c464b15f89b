// The bordered-row form rendered and read by the real engine: its labels on the header row, its
// ruling lines where the sidecar drew the rules, and the orientation of each turned copy chosen
// by its labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "scan/fields/label_layout.h"
#include "scan/fields/page_field_scan.h"
#include "scan/fields/ruling_lines.h"
#include "scan/fields/text_lines.h"
#include "scan/rows/table_rows.h"
#include "support/rendered_pages.h"
#include "text/unicode_forms.h"

namespace mireudam::scan {
namespace {

// Reads rendered page pictures with the OCR engine and holds what the scan code makes of them
// against a JSON sidecar, whose items carry a kind and a box and, for names, the text. A picture
// becomes a reading, the reading is flattened to a list of words, and those words go to the label
// search, the field scan or the layout scoring. Ruling lines come from the half-size gray copy of
// the same picture, while their positions are compared in full page pixels.
const std::filesystem::path kPages = std::filesystem::path(MIREUDAM_FIXTURES) / "ocr" / "pages";

platform::OcrEngine& engine() { return test::rendered_page_engine(); }

ocr::RgbPicture page(const std::string& name) { return test::rendered_page(kPages, name); }

// Copies each word before changing its text, so the reading itself stays as the engine gave it.
// NFC matters because Hangul spelled with separate jamo differs byte for byte from the composed
// form of the same syllables.
std::vector<ocr::OcrWord> nfc_words(const ocr::OcrReading& reading) {
  std::vector<ocr::OcrWord> words;
  for (const ocr::OcrLine& line : reading.lines) {
    for (ocr::OcrWord word : line.words) {
      word.text = text::to_nfc(word.text);
      words.push_back(word);
    }
  }
  return words;
}

TEST(RenderedFormTest, TheHeaderRowHoldsStrongLabelsAndTheRulesAreFound) {
  const ocr::RgbPicture picture = page("bordered");
  const auto reading = ocr::ocr_recognize(engine(), picture);
  ASSERT_TRUE(reading.has_value());
  const LabelScan scan = find_label_words(group_words_into_lines(nfc_words(*reading)));
  const LabelHit* number = nullptr;
  const LabelHit* name = nullptr;
  // A label found twice leaves its last hit in the pointer. The pointers aim into scan.strong, so
  // that vector must not change while they are in use.
  for (const LabelHit& hit : scan.strong) {
    if (hit.label == "학번") number = &hit;
    if (hit.label == "이름") name = &hit;
  }
  ASSERT_NE(number, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(number->line, name->line);
  EXPECT_NEAR(number->y, 233, 10);

  const RulingLines lines = find_ruling_lines(half_gray_image(picture));
  const nlohmann::json sidecar = test::rendered_sidecar(kPages, "bordered");
  for (const auto& item : sidecar["items"]) {
    if (item["kind"] != "rule") continue;
    const float x = item["box"][0], y = item["box"][1], w = item["box"][2], h = item["box"][3];
    SCOPED_TRACE(item.dump());
    // The box's shape gives the direction, and a square box counts as vertical.
    const bool horizontal = w > h;
    const auto& found = horizontal ? lines.horizontal : lines.vertical;
    // Each rule is probed at the middle of its length. A rule 600 wide and 2 high with its top at
    // 100 accepts a line whose position there lies from 98 to 104.
    const float along = horizontal ? x + w / 2 : y + h / 2;
    const float across = horizontal ? y : x;
    const float thickness = horizontal ? h : w;
    bool near = false;
    for (const RulingLine& line : found) {
      const float at = line_position_at(line, along);
      // The found line must itself cover the probed point, because line_position_at goes on past
      // the ends and could match a line that stops short.
      near = near || (line.from <= along && along <= line.to && at >= across - 2 &&
                      at <= across + thickness + 2);
    }
    EXPECT_TRUE(near);
  }
}

// Keeps the text as the engine gave it, with no NFC step, unlike nfc_words.
std::vector<ocr::OcrWord> words_of(const ocr::OcrReading& reading) {
  std::vector<ocr::OcrWord> words;
  for (const ocr::OcrLine& line : reading.lines) {
    words.insert(words.end(), line.words.begin(), line.words.end());
  }
  return words;
}

ocr::Box box_of(const nlohmann::json& item) {
  return {item["box"][0], item["box"][1], item["box"][2], item["box"][3]};
}

// Both sides must be positive before they are multiplied: boxes apart in both directions, by 2 and
// by 3, would otherwise give an area of 6. Boxes that only touch give 0.
float overlap_area(const ocr::Box& a, const ocr::Box& b) {
  const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

struct ReadPage {
  ocr::RgbPicture picture;
  std::vector<ocr::OcrWord> words;
  PageFieldScan scan;
  nlohmann::json sidecar;
};

// EXPECT is used because a gtest ASSERT cannot return from a function with a result. After a
// failed reading the failure is recorded and the scan runs on an empty word list.
ReadPage read_page(const std::string& name) {
  ReadPage out;
  out.picture = page(name);
  const auto reading = ocr::ocr_recognize(engine(), out.picture);
  EXPECT_TRUE(reading.has_value());
  if (reading) out.words = words_of(*reading);
  out.scan = page_field_scan(out.words, half_gray_image(out.picture),
                             static_cast<float>(out.picture.width),
                             static_cast<float>(out.picture.height), true);
  out.sidecar = test::rendered_sidecar(kPages, name);
  return out;
}

TEST(RenderedFormTest, TheFieldScanHidesTheNameCellsOfTheReadForms) {
  // The bordered form: 학번 and 이름 each share a ruled cell with their values, so the row
  // fields hide the name cell (a cell with one rule right of its label has no value box).
  const ReadPage bordered = read_page("bordered");
  EXPECT_TRUE(bordered.scan.has_student_label);
  for (const auto& item : bordered.sidecar["items"]) {
    if (item["kind"] != "cell") continue;
    const ocr::Box cell = box_of(item);
    float hidden = 0;
    for (const PageField& field : bordered.scan.fields) {
      // Takes the best single field, not a sum, so two fields covering 30% of the cell each do not
      // reach the half asked for below.
      hidden = std::max(hidden, overlap_area(field.box, cell));
    }
    EXPECT_GE(hidden, 0.5f * cell.w * cell.h) << item.dump();
  }
  // The header line "이름 홍길동 번호 …": the name box after the label holds the name.
  const ReadPage header = read_page("header");
  EXPECT_TRUE(header.scan.has_student_label);
  ASSERT_TRUE(header.scan.name_box.has_value());
  EXPECT_EQ(header.scan.name_box->label, "이름");
  for (const auto& item : header.sidecar["items"]) {
    if (item["kind"] != "name") continue;
    const ocr::Box name = box_of(item);
    EXPECT_GE(overlap_area(header.scan.name_box->box, name), 0.5f * name.w * name.h);
  }
}

TEST(RenderedFormTest, TheClassSheetIsReadOneNameCellPerRow) {
  const ReadPage sheet = read_page("class_sheet");
  const std::vector<NameCell> rows = find_table_rows(sheet.scan, sheet.words);
  std::vector<std::string> names;
  for (const auto& item : sheet.sidecar["items"]) {
    if (item["kind"] == "name") names.push_back(item["text"]);
  }
  // Names are compared by index, so the sidecar must list them in the order find_table_rows
  // returns its rows. Equal sizes are asserted first to keep that indexing in range.
  ASSERT_EQ(rows.size(), names.size());
  std::size_t equal = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) equal += rows[i].text == names[i] ? 1 : 0;
  EXPECT_GE(equal, 5u);
}

TEST(RenderedFormTest, TheLabelsNameTheTurnThatMakesEachCopyUpright) {
  for (const int turned : {1, 2, 3}) {
    SCOPED_TRACE(turned);
    const ocr::FourTurns turns = ocr::ocr_four_turns(engine(), page("bordered_turn" + std::to_string(turned)));
    std::vector<OrientationCandidate> candidates;
    for (const ocr::TurnReading& reading : turns.readings) {
      candidates.push_back({nfc_words(reading.reading), reading.turn,
                            ocr::reading_score(reading.reading)});
    }
    // The expected turn completes the full circle: a copy turned 1 needs 3 more quarter turns, one
    // turned 2 needs 2, and one turned 3 needs 1.
    EXPECT_EQ(score_label_layout(candidates), std::optional<std::uint8_t>((4 - turned) % 4));
  }
}

}  // namespace
}  // namespace mireudam::scan
