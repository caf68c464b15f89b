// Scans of the rendered pages read by the real engine and finished by the program's own
// analysis. Two students' form hand-ins of two pages each: every drawn name and number is painted
// over (stamps stay only on class tables) and the kept report names the two students. A class
// sheet: its names are covered by the students' alias stamps. Either way the engine, reading the
// kept pages again, finds no name of the class.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ocr/ocr_reading.h"
#include "ocr/picture_codec.h"
#include "scan/service/kept_result.h"
#include "scan/service/page_store.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "support/rendered_pages.h"
#include "support/store_fixture.h"
#include "util/base64.h"

namespace mireudam::scan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kFormPages = fs::path(MIREUDAM_FIXTURES) / "scan" / "pages";
const fs::path kOcrPages = fs::path(MIREUDAM_FIXTURES) / "ocr" / "pages";

std::uint8_t brightest(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
  return std::max({picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]});
}

// The share of a rectangle's pixels that are dark (every channel at most 40).
double dark_share(const ocr::RgbPicture& picture, std::uint32_t x0, std::uint32_t y0,
                  std::uint32_t x1, std::uint32_t y1) {
  std::size_t all = 0, dark = 0;
  for (std::uint32_t y = y0; y < y1 && y < picture.height; ++y) {
    for (std::uint32_t x = x0; x < x1 && x < picture.width; ++x) {
      ++all;
      if (brightest(picture, x, y) <= 40) ++dark;
    }
  }
  return all == 0 ? 0 : static_cast<double>(dark) / static_cast<double>(all);
}

class FinishScanEngineTest : public ::testing::Test {
 protected:
  FinishScanEngineTest() {
    // Both fixture folders draw the same class.
    const json roster = json::parse(mireudam::test::file_bytes(kFormPages / "roster.json"));
    auto locked = harness_.store().write();
    std::vector<std::string> members;
    for (const auto& student : roster["students"]) {
      storage::Student record = storage::test::make_student(
          student["id"], "", 2, 3, student["number"].get<std::uint32_t>());
      record.name = student["name"];
      names_.push_back(student["name"]);
      EXPECT_TRUE(storage::persist_student_record(locked.state(), record));
      members.push_back(student["id"]);
    }
    EXPECT_TRUE(storage::persist_class_record(locked.state(),
                                              storage::test::make_class("c1", members)));
  }

  dispatch::CommandReply wait(std::future<dispatch::CommandReply> answer) {
    // Full pages read four ways take long in a sanitized build: wait past the harness's 30 s.
    EXPECT_EQ(answer.wait_for(std::chrono::minutes(5)), std::future_status::ready);
    return answer.get();
  }

  // A scan of `pages` (files of `folder`) started with `assign`, read and finished.
  void read_and_finish(const fs::path& folder, const std::vector<std::string>& pages,
                       const json& assign) {
    json input = {{"classId", "c1"}, {"name", "학습지.pdf"}, {"kind", "pdf"}, {"size", 10},
                  {"pages", pages.size()}, {"status", "ok"}, {"text", ""}, {"scan", "scan"}};
    auto added = harness_.invoke("main", "material_add", {{"input", input}});
    ASSERT_TRUE(added.ok()) << added.json();
    id_ = testing::reply_value(added).at("id").get<std::string>();
    auto started =
        harness_.invoke("main", "scan_start", {{"input", {{"id", id_}, {"assign", assign}}}});
    ASSERT_TRUE(started.ok()) << started.json();
    for (std::uint32_t page = 1; page <= pages.size(); ++page) {
      const std::string image =
          util::base64_encode(mireudam::test::file_bytes(folder / (pages[page - 1] + ".jpg")));
      auto reply = wait(harness_.start(
          "main", "scan_page",
          {{"input", {{"id", id_}, {"page", page}, {"total", pages.size()}, {"image", image},
                      {"parts", json::array()}}}}));
      ASSERT_TRUE(reply.ok()) << reply.json();
    }
    finished_ = wait(harness_.start("main", "scan_finish", {{"input", {{"id", id_}}}}));
    ASSERT_TRUE(finished_.ok()) << finished_.json();
    material_ = storage::get_material(harness_.store(), id_).value();
  }

  ocr::RgbPicture kept_page(std::uint32_t page) {
    const fs::path store = *material_page_store_path(harness_.state().paths().data_dir, material_);
    auto kept = read_page_store(store, page);
    EXPECT_TRUE(kept);
    return kept ? ocr::decode_picture(*kept).value() : ocr::RgbPicture{};
  }
  std::vector<NameStamp> stamps(std::uint32_t page) {
    auto guard = harness_.state().scan_sessions()->lock();
    return guard->find(id_)->pages.at(page).stamps;
  }

  // The engine reading the kept page again finds none of the class's names.
  void expect_no_name_read(const ocr::RgbPicture& picture) {
    auto reading = ocr::ocr_recognize(mireudam::test::rendered_page_engine(), picture);
    ASSERT_TRUE(reading) << reading.error();
    std::string text;
    for (const ocr::OcrLine& line : reading->lines) {
      for (const ocr::OcrWord& word : line.words) text += word.text;
    }
    ASSERT_FALSE(text.empty());
    for (const std::string& name : names_) EXPECT_EQ(text.find(name), std::string::npos) << name;
  }

  testing::CommandHarness harness_;
  std::vector<std::string> names_;
  std::string id_;
  dispatch::CommandReply finished_ = dispatch::CommandReply::rejected("");
  storage::Material material_;
};

TEST_F(FinishScanEngineTest, FormHandInsKeepTheirNamesAndNumbersPaintedOver) {
  const std::vector<std::string> pages = {"form_header1", "form_follow", "form_header2",
                                          "form_follow"};
  // The students of the first two numbers hand in two pages each; the others are absent.
  read_and_finish(kFormPages, pages,
                  {{"kind", "order"}, {"per", 2}, {"absent", {"st-03", "st-04", "st-05", "st-06"}}});
  if (HasFatalFailure()) return;

  auto kept = load_kept(harness_.state().paths().data_dir, material_);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(testing::reply_value(finished_).at("report"), scan_report_json(kept->report));
  std::vector<std::string> owners;
  for (const ScanGroup& group : kept->report.groups) {
    if (group.student_id) owners.push_back(*group.student_id);
  }
  EXPECT_EQ(owners, (std::vector<std::string>{"st-01", "st-02"}));

  for (std::uint32_t page = 1; page <= pages.size(); ++page) {
    SCOPED_TRACE(pages[page - 1]);
    const ocr::RgbPicture picture = kept_page(page);
    EXPECT_TRUE(stamps(page).empty());
    const json drawn = mireudam::test::rendered_sidecar(kFormPages, pages[page - 1]);
    for (const auto& item : drawn["items"]) {
      if (item["kind"] != "name" && item["kind"] != "number") continue;
      SCOPED_TRACE(item["text"].get<std::string>());
      const std::uint32_t x = item["box"][0], y = item["box"][1];
      const std::uint32_t w = item["box"][2], h = item["box"][3];
      EXPECT_GE(dark_share(picture, x, y, x + w, y + h), 0.9);
    }
    expect_no_name_read(picture);
  }
}

TEST_F(FinishScanEngineTest, AClassSheetKeepsItsNamesUnderTheStudentsLabels) {
  read_and_finish(kOcrPages, {"class_sheet"}, {{"kind", "class-wide"}});
  if (HasFatalFailure()) return;
  const ocr::RgbPicture picture = kept_page(1);
  const std::vector<NameStamp> stamped = stamps(1);
  EXPECT_GE(stamped.size(), 5U);
  for (const NameStamp& stamp : stamped) {
    SCOPED_TRACE(stamp.label);
    EXPECT_TRUE(stamp.label.starts_with("학생"));
    // A white field in a black frame, with the label's dark glyphs on it.
    const float margin = std::max(0.08F * stamp.box.h, 2.0F);
    const auto x0 = static_cast<std::uint32_t>(stamp.box.x + margin) + 1;
    const auto y0 = static_cast<std::uint32_t>(stamp.box.y + margin) + 1;
    const auto x1 = static_cast<std::uint32_t>(stamp.box.x + stamp.box.w - margin) - 1;
    const auto y1 = static_cast<std::uint32_t>(stamp.box.y + stamp.box.h - margin) - 1;
    std::size_t white = 0, ink = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) {
        if (brightest(picture, x, y) >= 235) ++white;
        if (brightest(picture, x, y) <= 40) ++ink;
      }
    }
    EXPECT_GT(white, 0U);
    EXPECT_GT(ink, 0U);
    const auto top = static_cast<std::uint32_t>(stamp.box.y);
    EXPECT_GE(dark_share(picture, static_cast<std::uint32_t>(stamp.box.x), top,
                         static_cast<std::uint32_t>(stamp.box.x + stamp.box.w), top + 1),
              0.9);
  }
  expect_no_name_read(picture);
}

}  // namespace
}  // namespace mireudam::scan
