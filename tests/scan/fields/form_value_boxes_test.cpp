// A name written by hand beside its printed label on a rendered form: the page that leaves the PC
// has it painted when the form's fields are looked for, and shows it when only the read names
// are painted.
#include "scan/fields/form_value_boxes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "deid/picture_masking.h"
#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "ocr/quarter_turns.h"
#include "platform/ocr_engine.h"
#include "support/rendered_pages.h"
#include "support/synthetic_page.h"
#include "util/base64.h"

namespace mireudam::scan {
namespace {

const std::filesystem::path kPages = std::filesystem::path(MIREUDAM_FIXTURES) / "ocr" / "pages";

// The mean gray of `box` (page pixels) in a sent picture scaled by `scale`.
double mean_gray(const ocr::RgbPicture& sent, const ocr::Box& box, double scale) {
  double sum = 0;
  std::size_t count = 0;
  for (auto y = static_cast<std::uint32_t>(box.y * scale); y < (box.y + box.h) * scale; ++y) {
    for (auto x = static_cast<std::uint32_t>(box.x * scale); x < (box.x + box.w) * scale; ++x) {
      const std::uint8_t* p = sent.pixels.data() + (std::size_t{y} * sent.width + x) * 3;
      sum += (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
      ++count;
    }
  }
  return count ? sum / static_cast<double>(count) : 255;
}

TEST(FormValueBoxesTest, AHandwrittenNameBesideItsLabelIsPaintedBeforeThePageLeaves) {
  // The header form "이름 홍길동 번호 …" with the printed name replaced by pen strokes.
  const nlohmann::json sidecar = test::rendered_sidecar(kPages, "header");
  ocr::Box name;
  for (const auto& item : sidecar["items"]) {
    if (item["kind"] == "name") name = {item["box"][0], item["box"][1], item["box"][2], item["box"][3]};
  }
  ASSERT_GT(name.w, 0);
  test::SyntheticPage page(test::rendered_page(kPages, "header"));
  page.fill(static_cast<int>(name.x), static_cast<int>(name.y), static_cast<int>(name.w),
            static_cast<int>(name.h), 255);
  const ocr::Box written{name.x + 4, name.y + 4, name.w - 8, name.h - 8};
  page.strokes(written, 11, 5, 3);
  const std::string jpeg = util::base64_encode(*ocr::encode_jpeg(page.picture()));
  const std::vector<domain::PagePart> whole = {{0, page.picture().height}};
  const deid::PictureMaskTerms terms = *deid::picture_mask_terms(test::rendered_roster_terms(kPages));
  const double scale = 1600.0 / page.picture().height;

  const auto sent_of = [&](const ocr::FormFieldFinder* fields) {
    auto prepared = ocr::prepare_page_for_sending(test::rendered_page_engine(), jpeg, whole, &terms, fields);
    EXPECT_TRUE(prepared.has_value());
    if (!prepared) return ocr::RgbPicture{};
    return *ocr::decode_picture(*util::base64_decode(prepared->parts.at(0)));
  };
  const ocr::FormFieldFinder finder = form_value_boxes;
  EXPECT_LT(mean_gray(sent_of(&finder), written, scale), 40);
  // Without the form's fields the strokes stay visible on white paper.
  EXPECT_GT(mean_gray(sent_of(nullptr), written, scale), 150);
}

TEST(FormValueBoxesTest, EveryNameAndNumberBoxIsPaintedAPresentersToo) {
  // A reading turned by one quarter: "발표자 이름 … 번호 … 연락처 …" on one line, no rules.
  test::SyntheticPage upright(1000, 600);
  for (const auto& [text, x] : {std::pair{"발표자", 50}, {"이름", 200}, {"번호", 450}, {"연락처", 700}}) {
    upright.word(text, {static_cast<float>(x), 100, 60, 30});
  }
  const ocr::RgbPicture page = ocr::rotate_quarter_turns(upright.picture(), 3);
  ocr::OcrReading reading;
  reading.lines.push_back({upright.words()});
  const std::vector<ocr::Box> boxes = form_value_boxes(page, {{0, {}}, {1, reading}});
  // 발표자, 이름 and 번호: the private label's box is left to the name search.
  ASSERT_EQ(boxes.size(), 3u);
  // Back on the page turned three quarters: x from the upright y, y from the upright x.
  EXPECT_NEAR(boxes[1].y, 1000 - (450 - 8), 1);  // 이름's box ends 8 before 번호
  EXPECT_LT(boxes[1].x, 100);
}

TEST(FormValueBoxesTest, APageWithoutLabelsHasNoFieldsToPaint) {
  const ocr::RgbPicture page = test::rendered_page(kPages, "no_names");
  EXPECT_TRUE(form_value_boxes(page, {}).empty());
  EXPECT_TRUE(form_value_boxes(page, {{0, {}}}).empty());
}

}  // namespace
}  // namespace mireudam::scan
