// The whole road of a scan to an AI: pages read, finished, confirmed and transcribed in batch mode
// through the real dispatcher, the program's own transcription services reading the stored pages
// through the scan area, against a recording loopback fake of an OpenAI-compatible service. What
// the fake receives is exactly the masked pages of the batch that may go, with the owners' labels,
// and never a roster name; the names come back only in the text kept on the PC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "platform/ocr_engine.h"
#include "scan/measures/handwriting_reading.h"
#include "scan/scan_transcribe_fixture.h"
#include "scan/service/masked_pages.h"
#include "scan/service/read_page.h"
#include "scan/service/send_scanned_page.h"
#include "scan/session/page_analysis.h"
#include "storage/record_files.h"
#include "support/roster_leak_check.h"
#include "support/scripted_ocr_engine.h"
#include "support/second_reading.h"
#include "support/store_fixture.h"
#include "util/base64.h"

namespace mireudam::scan::test {
namespace {

using nlohmann::json;
using ::testing::IsEmpty;
using Status = ScanGroupStatus;

// Each student appears as the full name and as the given name alone, because a page or an answer
// can carry "민준" without the surname. A leak check given full names only would miss that.
const std::vector<std::string>& roster_forms() {
  static const std::vector<std::string> forms{"김민준", "민준",   "김민지", "민지",   "이서연",
                                              "서연",   "박지호", "지호",   "최수아", "수아"};
  return forms;
}

// Each colour value is 245 plus a remainder of 0 to 9, so the page stays between 245 and 254 and
// holds nothing to read. The seed makes the noise repeatable and different from page to page,
// which lets the scripted engine tell one page from another by its pixels.
ocr::RgbPicture pale_page(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  ocr::RgbPicture picture{width, height, {}};
  picture.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint8_t& value : picture.pixels) value = static_cast<std::uint8_t>(245 + random() % 10);
  return picture;
}

// Lays the words out as one line, starting at x = 10 and moving 50 for each: three words start at
// 10, 60 and 110, within the 300 pixels of a pale page.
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
    // The grouping is fixed here, so the test does not depend on how names are matched. Group 1
    // (page 3) and group 2 (page 4) both belong to s3, which allows page 3 to be excluded by its
    // group while page 4 of the same student still goes.
    analysis = [](ScanSession& session, const AnalysisInput&) -> Result<ScanReport> {
      ScanReport report;
      report.pages = static_cast<std::uint32_t>(session.pages.size());
      report.groups = {group(0, {1, 2}, Status::kAuto, "s1"), group(1, {3}, Status::kCheck, "s3"),
                       group(2, {4}, Status::kAuto, "s3")};
      return report;
    };
    ok("scan_start", {{"input", {{"id", id}, {"assign", {{"kind", "unknown"}}}}}});
    // Page 2 has no roster name and takes its owner from its group. Page 4 mentions 김민지 although
    // its group belongs to s3, so a label taken from the words on the page would differ from the
    // one expected later.
    const std::vector<std::vector<std::string>> texts = {{"과제", "김민준", "풀이"},
                                                         {"풀이", "이어서"},
                                                         {"이서연", "메모"},
                                                         {"정리", "김민지", "도움"}};
    for (std::uint32_t n = 1; n <= 4; ++n) {
      const std::string jpeg = ocr::encode_jpeg(pale_page(300, 200, n)).value();
      // The answer is registered for the decoded JPEG and not for the picture from pale_page: JPEG
      // is lossy, so the pixels the program gets after decoding differ from the ones drawn. It has
      // to be in place before scan_page asks for the reading.
      engine_.answer_turn(ocr::decode_picture(jpeg).value(), 0, reading_of(texts[n - 1]));
      ok("scan_page", {{"input",
                        {{"id", id},
                         {"page", n},
                         {"total", 4},
                         {"image", util::base64_encode(jpeg)},
                         {"parts", json::array()}}}});
    }
    ok("scan_finish", {{"input", {{"id", id}}}});
    return id;
  }
};

TEST_F(ScanPrivacyTest, OnlyTheMaskedPagesOfTheBatchReachTheAiAndNoNameWithThem) {
  // The fake's answer uses labels, as a real service would after seeing only labels. 학생01 should
  // come back as 김민준 in the kept text.
  use_openai("학생01이 {n}쪽을 읽었다. 학생02도 나온다.");
  const std::string id = read_and_finish();
  // Excluding group 1 keeps page 3 from going, yet the batch still lists four pages: an excluded
  // page stays in it, marked, and is not dropped.
  const auto confirmed = ok(
      "scan_confirm", {{"input", {{"id", id}, {"groups", {{{"index", 1}, {"exclude", true}}}}}}});
  ASSERT_EQ(confirmed.at("batch").at("pages").size(), 4U) << confirmed.dump();

  ok("material_transcribe", transcribe_batch(id, {1, 2, 4}, 1, 4));
  const std::vector<std::string> bodies = sent_bodies();
  ASSERT_EQ(bodies.size(), 3U);
  // Page numbers are collected and sorted before they are compared, so the test does not depend on
  // the order in which the requests reached the fake.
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
    // Pages 1 and 2 are in the group of s1 and page 4 is in a group of s3, hence 학생01 and 학생03.
    // Page 3 needs no case because it must not arrive.
    const std::string owner = n == 4 ? "학생03" : "학생01";
    EXPECT_NE(body.find("이 쪽은 " + owner + "이 쓴 답안이다"), std::string::npos) << body;
  }
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 4}));
  // 김민지 was read on page 4 but owns no page in this scan, so the check also covers a name that is
  // not the one being replaced by the page's own label.
  EXPECT_THAT(testing::names_in(everything_sent(), roster_forms()), IsEmpty());
  // The names come back in the text kept here.
  const std::string text = ok("material_text", {{"id", id}}).get<std::string>();
  // The owner's name appears twice: in the heading put before the page, and in the answer, where
  // "학생01이 1쪽을 읽었다" has become "김민준이 1쪽을 읽었다".
  EXPECT_NE(text.find("[1쪽 · 김민준]\n김민준이 1쪽을 읽었다."), std::string::npos) << text;
  EXPECT_NE(text.find("[4쪽 · 이서연]"), std::string::npos) << text;

  // A page left out answers its notice and nothing goes.
  const auto refused = call("material_transcribe", transcribe_batch(id, {}, 3, 4));
  ASSERT_FALSE(refused.ok());
  const json error = json::parse(refused.json());
  EXPECT_EQ(error.at("code"), "DEID_FAILED");
  EXPECT_EQ(error.at("message"), "이 쪽은 보내지 않기로 했어요.");
  // The count is still the three requests of the first call, which shows that the refusal came
  // before anything was sent.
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

// ---------------------------------------------------------------------------------------------
// The same road with the real engine over rendered form pages, every picture that went out and
// every batch page of the page store read again by an independent OCR program.

namespace mireudam::scan::test {
namespace {

namespace fs = std::filesystem;

// A page name stands for two files here: the .jpg that is scanned and a .json listing the items
// drawn on it. The roster those pages were drawn from lies beside them.
const fs::path kPages = fs::path(MIREUDAM_FIXTURES) / "ocr" / "pages";

// Binary mode keeps the image bytes unchanged on Windows. A file that cannot be opened gives an
// empty string, which then fails in the JSON or picture decoding of the caller.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

json sidecar(const std::string& page) { return json::parse(file_bytes(kPages / (page + ".json"))); }

// Makes readings comparable byte by byte. Hangul can be stored as whole syllables or as separate
// letters, and NFC joins them; an OCR reading such as "김 민 준" becomes "김민준". Dropping single bytes
// cannot cut a character, since the bytes of a multi-byte UTF-8 character are never ASCII.
std::string nfc_without_space(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::string utf8;
  if (U_SUCCESS(status))
    nfc->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(utf8);
  std::string out;
  for (const char c : utf8) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') out += c;
  }
  return out;
}

// The picture with every dark run of 48 pixels or more, across or down, painted white: a ruled
// box's lines must not hide what the reader would find inside it.
ocr::RgbPicture without_rules(const ocr::RgbPicture& picture) {
  // Darkness is tested on the original and white is painted on the copy. If both used one picture,
  // whitening a horizontal line would break the vertical lines that cross it into shorter runs,
  // and those might then fall below the limit and stay.
  ocr::RgbPicture out = picture;
  const auto dark = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
    // The three colours together must stay below 384, which means an average below 128.
    return picture.pixels[at] + picture.pixels[at + 1] + picture.pixels[at + 2] < 3 * 128;
  };
  const auto whiten = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
    out.pixels[at] = out.pixels[at + 1] = out.pixels[at + 2] = 255;
  };
  // Long enough to leave ordinary pen and print strokes alone: a dark run of 47 pixels stays and
  // one of 48 goes.
  constexpr std::uint32_t kLong = 48;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width;) {
      std::uint32_t end = x;
      while (end < picture.width && dark(end, y)) ++end;
      if (end - x >= kLong) {
        for (std::uint32_t k = x; k < end; ++k) whiten(k, y);
      }
      // A light pixel gives an empty run with end equal to x, so x must move by one or the loop
      // would never finish. After a dark run from 10 to 59, end is 60 and the scan goes on from
      // there.
      x = end == x ? x + 1 : end;
    }
  }
  // The same search down the columns, for the upright sides of a box.
  for (std::uint32_t x = 0; x < picture.width; ++x) {
    for (std::uint32_t y = 0; y < picture.height;) {
      std::uint32_t end = y;
      while (end < picture.height && dark(x, end)) ++end;
      if (end - y >= kLong) {
        for (std::uint32_t k = y; k < end; ++k) whiten(x, k);
      }
      y = end == y ? y + 1 : end;
    }
  }
  return out;
}

// Every reading of the picture as it is and without its rules, normalised, in one text.
std::string read_again(const ocr::RgbPicture& picture) {
  std::string all;
  // The bar between readings survives the removal of spaces. Without it the end of one reading and
  // the start of the next could join into a name that nobody read.
  for (const ocr::RgbPicture& copy : {picture, without_rules(picture)}) {
    for (const std::string& text : mireudam::test::second_readings(copy))
      all += nfc_without_space(text) + "|";
  }
  return all;
}

std::vector<std::string> read_all_again(const std::vector<ocr::RgbPicture>& pictures) {
  std::vector<std::future<std::string>> readings;
  for (const ocr::RgbPicture& picture : pictures) {
    // The lambda refers to the element in the caller's vector, not to a copy. That holds because
    // the futures are waited for before this function returns, and the vector does not change
    // meanwhile. Results are collected in the order of the pictures, which the callers rely on to
    // name the page that failed.
    readings.push_back(std::async(std::launch::async, [&picture] { return read_again(picture); }));
  }
  std::vector<std::string> texts;
  for (auto& reading : readings) texts.push_back(reading.get());
  return texts;
}

class ScanPrivacyEngineTest : public ScanTranscribeTest {
 protected:
  // Stores the fixture roster as class c2 through one write lock, students first and then the
  // class that lists their ids. The same students go into rows_, so the checks look for just the
  // names and numbers the program was given. EXPECT is used because gtest's ASSERT macros cannot
  // be used in a constructor.
  ScanPrivacyEngineTest()
      : ScanTranscribeTest(&platform::system_ocr_engine(), program_form_reading()) {
    const json roster = json::parse(file_bytes(kPages / "roster.json"));
    auto locked = harness_->store().write();
    std::vector<std::string> members;
    for (const auto& student : roster["students"]) {
      storage::Student record = storage::test::make_student(student["id"], "", 2, 3,
                                                            student["number"].get<std::uint32_t>());
      record.name = student["name"];
      EXPECT_TRUE(storage::persist_student_record(locked.state(), record));
      members.push_back(student["id"]);
      rows_.push_back(
          {student["id"], student["name"], 2, 3, student["number"].get<std::uint32_t>()});
    }
    EXPECT_TRUE(
        storage::persist_class_record(locked.state(), storage::test::make_class("c2", members)));
  }

  // A call that may take minutes in a sanitized build.
  nlohmann::ordered_json slow_ok(std::string_view name, json args) {
    auto answer = harness_->start("main", name, std::move(args));
    // A call that hangs becomes a named failure after ten minutes. The null returned here, and for
    // a refused call below, is why a caller that reads the answer first checks that it is an
    // object.
    if (answer.wait_for(std::chrono::minutes(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << ": no answer";
      return nullptr;
    }
    auto reply = answer.get();
    EXPECT_TRUE(reply.ok()) << name << ": " << reply.json();
    return reply.ok() ? testing::reply_value(reply) : nlohmann::ordered_json();
  }

  // Adds a material to class c2, starts its scan and hands in the pages in order. It stops before
  // scan_finish, so each test can choose what happens between reading, finishing and confirming.
  std::string scan_of(std::string_view kind, std::optional<std::string_view> scan,
                      const std::vector<std::string>& pages, const json& assign) {
    const std::string id =
        add_material("스캔", kind, scan, static_cast<std::uint32_t>(pages.size()), "c2");
    ok("scan_start", {{"input", {{"id", id}, {"assign", assign}}}});
    for (std::uint32_t n = 1; n <= pages.size(); ++n) {
      const std::string image = util::base64_encode(file_bytes(kPages / (pages[n - 1] + ".jpg")));
      slow_ok("scan_page", {{"input",
                             {{"id", id},
                              {"page", n},
                              {"total", pages.size()},
                              {"image", image},
                              {"parts", json::array()}}}});
    }
    return id;
  }

  // Every full name, given name and number text of the roster found in the text.
  std::vector<std::string> roster_found(const std::string& text) const {
    std::vector<std::string> found;
    for (const domain::ScanRosterRow& row : rows_) {
      // A Hangul syllable takes three bytes in UTF-8, so substr(3) drops a one-syllable surname:
      // the nine bytes of "김민준" leave the six of "민준".
      std::vector<std::string> forms{row.name, row.name.substr(3)};
      for (const std::string& number : number_texts(row)) {
        // Number texts under three bytes are skipped, since one or two digits turn up by chance in
        // page numbers and exercises and would report leaks that are none.
        if (number.size() >= 3) forms.push_back(number);
      }
      for (const std::string& form : forms) {
        if (text.find(form) != std::string::npos) found.push_back(form);
      }
    }
    return found;
  }

  // Pictures keep the order of the requests and, within a request, the order of its images. The
  // band check of the scribbled photo depends on the latter.
  std::vector<ocr::RgbPicture> sent_pictures() const {
    std::vector<ocr::RgbPicture> pictures;
    for (const std::string& body : sent_bodies()) {
      for (const std::string& image : images_of(body)) {
        auto bytes = util::base64_decode(image);
        EXPECT_TRUE(bytes);
        if (bytes) pictures.push_back(ocr::decode_picture(*bytes).value());
      }
    }
    return pictures;
  }

  std::vector<domain::ScanRosterRow> rows_;
};

TEST_F(ScanPrivacyEngineTest, NoNameOrNumberOfTheRosterLeavesOnThePicturesOfAScan) {
  use_openai("{n}쪽 글");
  const std::vector<std::string> pages{"bordered", "no_names", "header", "bordered_turn1"};
  const json order = {
      {"kind", "order"}, {"per", 2}, {"absent", {"st-03", "st-04", "st-05", "st-06"}}};
  const std::string id = scan_of("pdf", "scan", pages, order);
  const auto finished = slow_ok("scan_finish", {{"input", {{"id", id}}}});
  ASSERT_TRUE(finished.is_object());
  // The form is offered for saving only when the report has a batch and a form not saved before.
  // The order of the conditions matters: "form" is absent from a report without one, and at()
  // would throw.
  const bool save_form = finished.at("report").at("batch").get<bool>() &&
                         finished.at("report").contains("form") &&
                         !finished.at("report").at("form").at("savedBefore").get<bool>();
  ok("scan_confirm", {{"input", {{"id", id}, {"groups", json::array()}, {"saveForm", save_form}}}});
  slow_ok("material_transcribe", transcribe_batch(id, {1, 2, 3, 4}, 1, 4));
  ASSERT_EQ(sent_bodies().size(), 4U);
  EXPECT_THAT(testing::names_in(everything_sent(),
                                [&] {
                                  std::vector<std::string> names;
                                  for (const auto& row : rows_) names.push_back(row.name);
                                  return names;
                                }()),
              IsEmpty());

  std::vector<ocr::RgbPicture> pictures = sent_pictures();
  // Marks where the sent pictures end and the stored pages begin in the one list. With eight sent
  // pictures, index 8 is reported as stored page 1.
  const std::size_t sent = pictures.size();
  const storage::Material confirmed = material(id);
  // The stored pages are checked as well as the sent ones, because they are what later sends are
  // cut from.
  for (const storage::ScanBatchPage& page : confirmed.batch->pages) {
    auto stored = read_masked_page(harness_->state().paths().data_dir, confirmed, page.n);
    ASSERT_TRUE(stored) << page.n;
    pictures.push_back(ocr::decode_picture(*stored).value());
  }
  const std::vector<std::string> texts = read_all_again(pictures);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE(k < sent ? "sent picture " + std::to_string(k)
                          : "stored page " + std::to_string(k - sent + 1));
    EXPECT_THAT(roster_found(texts[k]), IsEmpty()) << texts[k];
  }

  // The control: the same reading of the pages as drawn finds what the check looks for.
  std::vector<ocr::RgbPicture> drawn;
  for (const std::string& page : pages)
    drawn.push_back(ocr::decode_picture(file_bytes(kPages / (page + ".jpg"))).value());
  const std::vector<std::string> plain = read_all_again(drawn);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const json drawn_items = sidecar(pages[k]);
    for (const auto& item : drawn_items["items"]) {
      // Without this control, a reader that recognised nothing would pass the check above. The
      // readings have lost their spaces, so a name or number in the sidecar must be written
      // without any to be found.
      if (item["kind"] != "name" && item["kind"] != "number") continue;
      EXPECT_NE(plain[k].find(item["text"].get<std::string>()), std::string::npos)
          << pages[k] << ": " << item["text"];
    }
  }
}

TEST_F(ScanPrivacyEngineTest, AScribbledPhotoGoesOnlyWithTheTeachersMark) {
  use_openai("{n}쪽 글");
  const json one = {{"kind", "one"}, {"studentId", "st-01"}};

  const std::string unmarked = scan_of("image", std::nullopt, {"scribbles"}, one);
  slow_ok("scan_finish", {{"input", {{"id", unmarked}}}});
  // The request excludes nothing, so the exclusion expected here is the program's own decision
  // about the scribbled page. A missing "excluded" counts as false and fails the test.
  const auto confirmed =
      ok("scan_confirm", {{"input", {{"id", unmarked}, {"groups", json::array()}}}});
  EXPECT_EQ(confirmed.at("batch").at("pages").at(0).value("excluded", false), true)
      << confirmed.dump();
  const auto refused = call("material_transcribe", transcribe_batch(unmarked, {}, 1, 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(json::parse(refused.json()).at("message"), "이 쪽은 보내지 않기로 했어요.");
  EXPECT_TRUE(sent_bodies().empty());

  // The same picture and assignment again as a new material; the teacher's mark between finishing
  // and confirming is the one difference, so it must be what lets the page go.
  const std::string marked = scan_of("image", std::nullopt, {"scribbles"}, one);
  slow_ok("scan_finish", {{"input", {{"id", marked}}}});
  ok("scan_mark", {{"input",
                    {{"id", marked},
                     {"page", 1},
                     {"marks", json::array({box_json(0.05F, 0.05F, 0.9F, 0.9F)})}}}});
  ok("scan_confirm", {{"input", {{"id", marked}, {"groups", json::array()}}}});
  slow_ok("material_transcribe", transcribe_batch(marked, {}, 1, 1));
  const std::vector<ocr::RgbPicture> pictures = sent_pictures();
  ASSERT_FALSE(pictures.empty());
  // Each band put back where it was cut from the page: every pixel under the mark is black.
  const std::vector<Band> bands = default_page_bands(1240, 1754);
  ASSERT_EQ(pictures.size(), bands.size());
  for (std::size_t k = 0; k < bands.size(); ++k) {
    const ocr::RgbPicture& band = pictures[k];
    ASSERT_EQ(band.height, bands[k].bottom - bands[k].top);
    // Every seventh pixel each way is looked at, about one in 49, which is dense enough for an
    // area this large.
    for (std::uint32_t y = 0; y < band.height; y += 7) {
      for (std::uint32_t x = 0; x < band.width; x += 7) {
        const float fx = static_cast<float>(x) / static_cast<float>(band.width);
        // The row in the band is moved back to its row on the page: with a band top of 800, y = 77
        // is page row 877, and 877 / 1754 is 0.5.
        const float fy = static_cast<float>(bands[k].top + y) / 1754.0F;
        // The mark reaches from 0.05 to 0.95, and the check stays 0.01 inside it, about 12 pixels
        // across and 17 down, where JPEG blurs the edge between black and paper.
        if (fx < 0.06F || fx > 0.94F || fy < 0.06F || fy > 0.94F) continue;
        // JPEG does not return exact black, hence a limit of 60 and not zero. The first colour
        // value of the pixel stands for all three.
        EXPECT_LT(band.pixels[(std::size_t{y} * band.width + x) * 3], 60)
            << x << "," << bands[k].top + y;
      }
    }
  }
}

}  // namespace
}  // namespace mireudam::scan::test
