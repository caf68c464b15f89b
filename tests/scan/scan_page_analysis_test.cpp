// The page analysis over sessions that scan_page made: synthetic form pages whose name boxes
// carry stroke codes, read by the scripted engine and the program's form reading, analysed from
// the sessions the state keeps, with the stroke-counting scorer.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis_sessions.h"
#include "domain/material_class.h"
#include "ocr/picture_codec.h"
#include "scan/scan_command_fixture.h"
#include "scan/session/form_reading.h"
#include "scan/session/page_analysis.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"
#include "util/base64.h"

namespace mireudam::scan::test {
namespace {

using nlohmann::json;

class ScanPageAnalysisTest : public ScanCommandTest {
 protected:
  ScanPageAnalysisTest() : ScanCommandTest(program_form_reading()) {}

  // A page with the printed "이름" label and, right of it, `strokes` bars; the engine reads the
  // label and the heading.
  void send_page(const std::string& id, std::uint32_t page, std::uint32_t total, int strokes) {
    ocr::RgbPicture picture = blank_page();
    if (strokes > 0) draw_code(picture, {90, 40, 200, 48}, strokes);
    const std::string jpeg = ocr::encode_jpeg(picture).value();
    const ocr::RgbPicture decoded = ocr::decode_picture(jpeg).value();
    std::vector<ocr::OcrWord> heading = {{"과학탐구", 40, 8, 80, 20}, {"활동지", 130, 8, 60, 20}};
    std::vector<ocr::OcrWord> labels;
    if (strokes > 0) labels = {{"이름", 40, 54, 40, 20}};
    engine_.answer(decoded,
                   {mireudam::test::engine_reading({heading, labels}), std::nullopt, false, {}});
    auto reply = call("scan_page", {{"input",
                                     {{"id", id},
                                      {"page", page},
                                      {"total", total},
                                      {"image", util::base64_encode(jpeg)},
                                      {"parts", json::array()}}}});
    ASSERT_TRUE(reply.ok()) << reply.json();
  }
};

TEST_F(ScanPageAnalysisTest, PagesReadThroughScanPageAreOwnedByTheirStrokeCodes) {
  const std::string id = add_material("활동지.pdf", "pdf", "scan", 4);
  const std::vector<int> codes = {2, 0, 4, 0};
  for (std::uint32_t page = 1; page <= codes.size(); ++page) {
    send_page(id, page, static_cast<std::uint32_t>(codes.size()), codes[page - 1]);
  }
  auto guard = harness_->state().scan_sessions()->lock();
  ASSERT_TRUE(guard);
  ScanSession* session = guard->find(id);
  ASSERT_NE(session, nullptr);
  InputParts parts(domain::class_roster_rows(harness_->store(), material(id)).rows);
  ASSERT_EQ(parts.input.roster.size(), 5u);
  parts.input.file_name = "활동지.pdf";
  auto scorer = std::make_shared<StrokeScorer>(parts.input.roster);
  parts.input.handwriting = handocr::SharedHandwritingModel(scorer);
  auto report = analyse_pages(*session, parts.input);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->groups.size(), 2u);
  EXPECT_EQ(report->groups[0].pages, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(report->groups[0].student_id, "s2");
  EXPECT_EQ(report->groups[1].pages, (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(report->groups[1].student_id, "s4");
  // Owned, but with no number box read: the teacher checks, told which box was missing.
  for (const ScanGroup& group : report->groups) {
    EXPECT_EQ(group.status, ScanGroupStatus::kCheck);
    EXPECT_EQ(group.why, "학번 칸 없음");
    EXPECT_TRUE(group.name_crop.has_value());
    EXPECT_FALSE(group.number_crop.has_value());
  }
  EXPECT_EQ(scorer->asked(), (std::vector<int>{2, 4}));
  std::vector<std::string> missing;
  for (const ScanStudentRef& student : report->missing) missing.push_back(student.student_id);
  EXPECT_EQ(missing, (std::vector<std::string>{"s1", "s3", "s5"}));

  // The form learned from the pages as they were read: the heading, the name box, every other page.
  ASSERT_TRUE(session->form.has_value());
  EXPECT_FALSE(session->form_saved_before);
  EXPECT_EQ(session->form->anchors, (std::vector<std::string>{"과학탐구", "활동지"}));
  EXPECT_TRUE(session->form->name_box.has_value());
  EXPECT_EQ(session->form->header_pages, (storage::HeaderPages{storage::HeaderPagesKind::kOdd, 0}));
  EXPECT_EQ(session->form->name, "활동지");
}

}  // namespace
}  // namespace mireudam::scan::test
