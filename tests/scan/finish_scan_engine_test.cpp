// A scan of the rendered form pages read by the real engine and finished by the program's own
// analysis: two students' hand-ins of two pages each. The kept pages hide every drawn name, the
// head pages carry the students' alias stamps, and the engine reading the kept pages again finds
// no name of the class.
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

const fs::path kPages = fs::path(MIREUDAM_FIXTURES) / "scan" / "pages";
// Two hand-ins of a head page and its following page.
const char* const kScan[] = {"form_header1", "form_follow", "form_header2", "form_follow"};

std::uint8_t brightest(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
  return std::max({picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]});
}

struct Field {
  std::uint32_t x0, y0, x1, y1;
  bool holds(std::uint32_t x, std::uint32_t y) const {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
  }
};

// The white field a stamp of `box` clears, as the stamp draws it.
Field stamp_field(const ocr::Box& box) {
  const float margin = std::max(0.08F * box.h, 2.0F);
  return {static_cast<std::uint32_t>(box.x + margin), static_cast<std::uint32_t>(box.y + margin),
          static_cast<std::uint32_t>(box.x + box.w - margin),
          static_cast<std::uint32_t>(box.y + box.h - margin)};
}

class FinishScanEngineTest : public ::testing::Test {
 protected:
  FinishScanEngineTest() {
    const json roster = json::parse(mireudam::test::file_bytes(kPages / "roster.json"));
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

  testing::CommandHarness harness_;
  std::vector<std::string> names_;
};

TEST_F(FinishScanEngineTest, TheKeptPagesShowNoNameOfTheClass) {
  json input = {{"classId", "c1"}, {"name", "학습지.pdf"}, {"kind", "pdf"}, {"size", 10},
                {"pages", 4},      {"status", "ok"},       {"text", ""},    {"scan", "scan"}};
  auto added = harness_.invoke("main", "material_add", {{"input", input}});
  ASSERT_TRUE(added.ok()) << added.json();
  const std::string id = testing::reply_value(added).at("id").get<std::string>();
  // The two students of the first two numbers hand in two pages each; the others are absent.
  const json assign = {{"kind", "order"}, {"per", 2},
                       {"absent", {"st-03", "st-04", "st-05", "st-06"}}};
  auto started = harness_.invoke("main", "scan_start", {{"input", {{"id", id}, {"assign", assign}}}});
  ASSERT_TRUE(started.ok()) << started.json();
  for (std::uint32_t page = 1; page <= 4; ++page) {
    const std::string image =
        util::base64_encode(mireudam::test::file_bytes(kPages / (std::string(kScan[page - 1]) + ".jpg")));
    auto reply = wait(harness_.start("main", "scan_page",
                                     {{"input", {{"id", id}, {"page", page}, {"total", 4},
                                                 {"image", image}, {"parts", json::array()}}}}));
    ASSERT_TRUE(reply.ok()) << reply.json();
  }
  auto finished = wait(harness_.start("main", "scan_finish", {{"input", {{"id", id}}}}));
  ASSERT_TRUE(finished.ok()) << finished.json();

  const storage::Material material = storage::get_material(harness_.store(), id).value();
  const fs::path store = *material_page_store_path(harness_.state().paths().data_dir, material);
  for (std::uint32_t page = 1; page <= 4; ++page) {
    const std::string name = kScan[page - 1];
    SCOPED_TRACE(name);
    auto kept = read_page_store(store, page);
    ASSERT_TRUE(kept);
    const ocr::RgbPicture picture = ocr::decode_picture(*kept).value();
    std::vector<NameStamp> stamps;
    {
      auto guard = harness_.state().scan_sessions()->lock();
      stamps = guard->find(id)->pages.at(page).stamps;
    }
    // Every drawn name is black, but where a stamp's field covers it.
    const json drawn = mireudam::test::rendered_sidecar(kPages, name);
    bool stamped_name = false;
    for (const auto& item : drawn["items"]) {
      if (item["kind"] != "name") continue;
      SCOPED_TRACE(item["text"].get<std::string>());
      const std::uint32_t x0 = item["box"][0], y0 = item["box"][1];
      const std::uint32_t x1 = x0 + item["box"][2].get<std::uint32_t>();
      const std::uint32_t y1 = y0 + item["box"][3].get<std::uint32_t>();
      std::size_t all = 0, dark = 0, in_field = 0;
      for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
          const bool covered = std::any_of(stamps.begin(), stamps.end(), [&](const NameStamp& s) {
            return stamp_field(s.box).holds(x, y);
          });
          if (covered) {
            ++in_field;
            continue;
          }
          ++all;
          if (brightest(picture, x, y) <= 40) ++dark;
        }
      }
      if (all > 0) EXPECT_GE(static_cast<double>(dark), 0.9 * static_cast<double>(all));
      if (in_field > 0) stamped_name = true;
    }
    // A head page's name carries a stamp: a white field with the label's dark glyphs.
    const bool head = name != "form_follow";
    EXPECT_EQ(stamped_name, head);
    for (const NameStamp& stamp : stamps) {
      EXPECT_TRUE(stamp.label.starts_with("학생")) << stamp.label;
      const Field field = stamp_field(stamp.box);
      std::size_t white = 0, ink = 0;
      for (std::uint32_t y = field.y0 + 1; y + 1 < field.y1; ++y) {
        for (std::uint32_t x = field.x0 + 1; x + 1 < field.x1; ++x) {
          if (brightest(picture, x, y) >= 235) ++white;
          if (brightest(picture, x, y) <= 40) ++ink;
        }
      }
      EXPECT_GT(white, 0U);
      EXPECT_GT(ink, 0U);
    }
    // The engine reading the kept page again finds none of the class's names.
    auto reading = ocr::ocr_recognize(mireudam::test::rendered_page_engine(), picture);
    ASSERT_TRUE(reading) << reading.error();
    std::string text;
    for (const ocr::OcrLine& line : reading->lines) {
      for (const ocr::OcrWord& word : line.words) text += word.text;
    }
    for (const std::string& student : names_) EXPECT_EQ(text.find(student), std::string::npos) << student;
  }
}

}  // namespace
}  // namespace mireudam::scan
