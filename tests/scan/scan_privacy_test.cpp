// The whole road of a scan to an AI: pages read, finished, confirmed and transcribed in batch mode
// through the real dispatcher, the program's own transcription services reading the stored pages
// through the scan area, against a recording loopback fake of an OpenAI-compatible service. What
// the fake receives is exactly the masked pages of the batch that may go, with the owners' labels,
// and never a roster name; the names come back only in the text kept on the PC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "scan/scan_transcribe_fixture.h"
#include "scan/service/send_scanned_page.h"
#include "scan/session/page_analysis.h"
#include "support/roster_leak_check.h"
#include "support/scripted_ocr_engine.h"
#include "util/base64.h"

namespace mireudam::scan::test {
namespace {

using nlohmann::json;
using ::testing::IsEmpty;
using Status = ScanGroupStatus;

const std::vector<std::string>& roster_forms() {
  static const std::vector<std::string> forms{"김민준", "민준", "김민지", "민지", "이서연",
                                              "서연",   "박지호", "지호", "최수아", "수아"};
  return forms;
}

ocr::RgbPicture pale_page(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  ocr::RgbPicture picture{width, height, {}};
  picture.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint8_t& value : picture.pixels) value = static_cast<std::uint8_t>(245 + random() % 10);
  return picture;
}

mireudam::test::ScriptedAnswer reading_of(const std::vector<std::string>& texts) {
  std::vector<ocr::OcrWord> words;
  float x = 10;
  for (const std::string& text : texts) {
    words.push_back({text, x, 20, 40, 16});
    x += 50;
  }
  return {mireudam::test::engine_reading({words}), std::nullopt, false, {}};
}

class ScanPrivacyTest : public ScanTranscribeTest {
 protected:
  // A 4-page scan read over the scripted engine, each page naming a student, and finished with
  // two groups: pages 1 and 2 of 김민준 (s1), pages 3 and 4 of 이서연 (s3).
  std::string read_and_finish() {
    const std::string id = add_material("스캔.pdf", "pdf", "scan", 4);
    analysis = [](ScanSession& session, const AnalysisInput&) -> Result<ScanReport> {
      ScanReport report;
      report.pages = static_cast<std::uint32_t>(session.pages.size());
      report.groups = {group(0, {1, 2}, Status::kAuto, "s1"), group(1, {3}, Status::kCheck, "s3"),
                       group(2, {4}, Status::kAuto, "s3")};
      return report;
    };
    ok("scan_start", {{"input", {{"id", id}, {"assign", {{"kind", "unknown"}}}}}});
    const std::vector<std::vector<std::string>> texts = {
        {"과제", "김민준", "풀이"}, {"풀이", "이어서"}, {"이서연", "메모"}, {"정리", "김민지", "도움"}};
    for (std::uint32_t n = 1; n <= 4; ++n) {
      const std::string jpeg = ocr::encode_jpeg(pale_page(300, 200, n)).value();
      engine_.answer_turn(ocr::decode_picture(jpeg).value(), 0, reading_of(texts[n - 1]));
      ok("scan_page", {{"input",
                        {{"id", id}, {"page", n}, {"total", 4}, {"image", util::base64_encode(jpeg)},
                         {"parts", json::array()}}}});
    }
    ok("scan_finish", {{"input", {{"id", id}}}});
    return id;
  }
};

TEST_F(ScanPrivacyTest, OnlyTheMaskedPagesOfTheBatchReachTheAiAndNoNameWithThem) {
  use_openai("학생01이 {n}쪽을 읽었다. 학생02도 나온다.");
  const std::string id = read_and_finish();
  const auto confirmed =
      ok("scan_confirm", {{"input", {{"id", id}, {"groups", {{{"index", 1}, {"exclude", true}}}}}}});
  ASSERT_EQ(confirmed.at("batch").at("pages").size(), 4U) << confirmed.dump();

  ok("material_transcribe", transcribe_batch(id, {1, 2, 4}, 1, 4));
  const std::vector<std::string> bodies = sent_bodies();
  ASSERT_EQ(bodies.size(), 3U);
  std::vector<int> pages;
  for (const std::string& body : bodies) {
    const int n = page_of(body);
    pages.push_back(n);
    SCOPED_TRACE(n);
    // The picture sent is the page store's masked page, cut and encoded by the one preparation.
    auto page = send_scanned_page(material(id), harness_->store(), static_cast<std::uint32_t>(n));
    ASSERT_TRUE(page) << page.error();
    auto expected = ocr::prepare_page_for_sending(util::base64_encode(page->jpeg), page->parts);
    ASSERT_TRUE(expected);
    EXPECT_EQ(images_of(body), expected->parts);
    const std::string owner = n == 4 ? "학생03" : "학생01";
    EXPECT_NE(body.find("이 쪽은 " + owner + "이 쓴 답안이다"), std::string::npos) << body;
  }
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 4}));
  EXPECT_THAT(testing::names_in(everything_sent(), roster_forms()), IsEmpty());
  // The names come back in the text kept here.
  const std::string text = ok("material_text", {{"id", id}}).get<std::string>();
  EXPECT_NE(text.find("[1쪽 · 김민준]\n김민준이 1쪽을 읽었다."), std::string::npos) << text;
  EXPECT_NE(text.find("[4쪽 · 이서연]"), std::string::npos) << text;

  // A page left out answers its notice and nothing goes.
  const auto refused = call("material_transcribe", transcribe_batch(id, {}, 3, 4));
  ASSERT_FALSE(refused.ok());
  const json error = json::parse(refused.json());
  EXPECT_EQ(error.at("code"), "DEID_FAILED");
  EXPECT_EQ(error.at("message"), "이 쪽은 보내지 않기로 했어요.");
  EXPECT_EQ(sent_bodies().size(), 3U);

  // A material never confirmed answers as before.
  const std::string unread = add_material("다른 스캔.pdf", "pdf", "scan", 2);
  const auto never = call("material_transcribe", transcribe_batch(unread, {1}, 1, 2));
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(json::parse(never.json()).at("message"),
            "이 자료는 PC에서 살펴본 적이 없어요. 다시 읽어 주세요.");
  EXPECT_EQ(sent_bodies().size(), 3U);
}

}  // namespace
}  // namespace mireudam::scan::test
