// The bordered-row form rendered and read by the real engine: its labels on the header row, its
// ruling lines where the sidecar drew the rules, and the orientation of each turned copy chosen
// by its labels.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "scan/fields/label_layout.h"
#include "scan/fields/ruling_lines.h"
#include "scan/fields/text_lines.h"
#include "text/unicode_forms.h"

namespace mireudam::scan {
namespace {

namespace fs = std::filesystem;
const fs::path kPages = fs::path(MIREUDAM_FIXTURES) / "ocr" / "pages";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

platform::OcrEngine& engine() {
  static const auto made = platform::tesseract_ocr_engine("/usr/share/tesseract-ocr/5/tessdata");
  return *made;
}

ocr::RgbPicture page(const std::string& name) {
  auto picture = ocr::decode_picture(read_file(kPages / (name + ".jpg")));
  EXPECT_TRUE(picture.has_value());
  return picture ? *picture : ocr::RgbPicture{};
}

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
  for (const LabelHit& hit : scan.strong) {
    if (hit.label == "학번") number = &hit;
    if (hit.label == "이름") name = &hit;
  }
  ASSERT_NE(number, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(number->line, name->line);
  EXPECT_NEAR(number->y, 233, 10);

  const RulingLines lines = find_ruling_lines(half_gray_image(picture));
  const nlohmann::json sidecar = nlohmann::json::parse(read_file(kPages / "bordered.json"));
  for (const auto& item : sidecar["items"]) {
    if (item["kind"] != "rule") continue;
    const float x = item["box"][0], y = item["box"][1], w = item["box"][2], h = item["box"][3];
    SCOPED_TRACE(item.dump());
    const bool horizontal = w > h;
    const auto& found = horizontal ? lines.horizontal : lines.vertical;
    const float along = horizontal ? x + w / 2 : y + h / 2;
    const float across = horizontal ? y : x;
    const float thickness = horizontal ? h : w;
    bool near = false;
    for (const RulingLine& line : found) {
      const float at = line_position_at(line, along);
      near = near || (line.from <= along && along <= line.to && at >= across - 2 &&
                      at <= across + thickness + 2);
    }
    EXPECT_TRUE(near);
  }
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
    EXPECT_EQ(score_label_layout(candidates), std::optional<std::uint8_t>((4 - turned) % 4));
  }
}

}  // namespace
}  // namespace mireudam::scan
