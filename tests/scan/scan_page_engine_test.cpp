// The rendered form pages read through scan_page by the real engine, in one session: each page
// is turned upright, its printed names and numbers are found, and the page file keeps the
// unmasked page whose black runs cover every name and number drawn on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/picture_codec.h"
#include "ocr/picture_paint.h"
#include "scan/session/page_files.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "support/store_fixture.h"
#include "util/base64.h"

namespace mireudam::scan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kPages = fs::path(MIREUDAM_FIXTURES) / "ocr" / "pages";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

json sidecar(const std::string& page) { return json::parse(read_file(kPages / (page + ".json"))); }

// A rectangle of the received picture in the picture turned by `turns`.
ocr::Box turned_box(const ocr::Box& box, std::uint8_t turns, float width, float height) {
  switch (turns % 4) {
    case 1:
      return {height - (box.y + box.h), box.x, box.h, box.w};
    case 2:
      return {width - (box.x + box.w), height - (box.y + box.h), box.w, box.h};
    case 3:
      return {box.y, width - (box.x + box.w), box.h, box.w};
    default:
      return box;
  }
}

double black_share(const ocr::RgbPicture& picture, const ocr::Box& box) {
  std::size_t black = 0;
  std::size_t all = 0;
  for (auto y = static_cast<std::uint32_t>(box.y); y < box.y + box.h && y < picture.height; ++y) {
    for (auto x = static_cast<std::uint32_t>(box.x); x < box.x + box.w && x < picture.width; ++x) {
      const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
      ++all;
      if (picture.pixels[at] == 0 && picture.pixels[at + 1] == 0 && picture.pixels[at + 2] == 0) {
        ++black;
      }
    }
  }
  return all == 0 ? 0 : static_cast<double>(black) / static_cast<double>(all);
}

class ScanPageEngineTest : public ::testing::Test {
 protected:
  ScanPageEngineTest() {
    const json roster = json::parse(read_file(kPages / "roster.json"));
    auto locked = harness_.store().write();
    std::vector<std::string> members;
    for (const auto& student : roster["students"]) {
      storage::Student record =
          storage::test::make_student(student["id"], "", 2, 3, student["number"].get<std::uint32_t>());
      record.name = student["name"];
      EXPECT_TRUE(storage::persist_student_record(locked.state(), record));
      members.push_back(student["id"]);
    }
    EXPECT_TRUE(storage::persist_class_record(locked.state(),
                                              storage::test::make_class("c1", members)));
  }

  std::string add_scan(std::uint32_t pages) {
    json input = {{"classId", "c1"}, {"name", "스캔.pdf"}, {"kind", "pdf"}, {"size", 10},
                  {"pages", pages},  {"status", "ok"},     {"text", ""},    {"scan", "scan"}};
    auto reply = harness_.invoke("main", "material_add", {{"input", input}});
    EXPECT_TRUE(reply.ok()) << reply.json();
    return testing::reply_value(reply).at("id").get<std::string>();
  }

  json send(const std::string& id, std::uint32_t page, const std::string& name) {
    const std::string image = util::base64_encode(read_file(kPages / (name + ".jpg")));
    // Four readings of a full page take long in a sanitized build: wait past the harness's 30 s.
    auto answer = harness_.start(
        "main", "scan_page",
        {{"input", {{"id", id}, {"page", page}, {"total", 4}, {"image", image}, {"parts", json::array()}}}});
    if (answer.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
      ADD_FAILURE() << name << ": no answer";
      return json::object();
    }
    auto reply = answer.get();
    EXPECT_TRUE(reply.ok()) << name << ": " << reply.json();
    return reply.ok() ? json(testing::reply_value(reply)) : json::object();
  }

  ScanPageEntry entry(const std::string& id, std::uint32_t page) {
    auto guard = harness_.state().scan_sessions()->lock();
    return guard->find(id)->pages.at(page);
  }

  // Every drawn name and number is black in the kept page with its runs, and not without them.
  void expect_masked(const std::string& id, std::uint32_t page, const std::string& name) {
    SCOPED_TRACE(name);
    const json drawn = sidecar(name);
    const ScanPageEntry stored = entry(id, page);
    ASSERT_TRUE(stored.file);
    auto contents = read_page_file(*stored.file);
    ASSERT_TRUE(contents) << contents.error();
    const ocr::RgbPicture plain = ocr::decode_picture(contents->jpeg).value();
    ocr::RgbPicture masked = plain;
    ocr::paint_black_runs(masked, contents->runs);
    const auto width = drawn["size"][0].get<float>();
    const auto height = drawn["size"][1].get<float>();
    for (const auto& item : drawn["items"]) {
      if (item["kind"] != "name" && item["kind"] != "number") continue;
      SCOPED_TRACE(item["text"].get<std::string>());
      const ocr::Box box = turned_box({item["box"][0], item["box"][1], item["box"][2], item["box"][3]},
                                      stored.turns, width, height);
      EXPECT_GE(black_share(masked, box), 0.9);
      EXPECT_LT(black_share(plain, box), 0.9);
    }
  }

  testing::CommandHarness harness_;
};

TEST_F(ScanPageEngineTest, RenderedPagesAreTurnedUprightAndTheirNamesCovered) {
  const std::string id = add_scan(3);
  const json first = send(id, 1, "bordered");
  EXPECT_EQ(first.value("turned", -1), 0);
  EXPECT_GE(first.value("spots", 0), 1);
  EXPECT_EQ(first.value("unreadable", true), false);
  const json second = send(id, 2, "bordered_turn1");
  EXPECT_EQ(second.value("turned", -1), (4 - sidecar("bordered_turn1")["turned"].get<int>()) % 4 * 90);
  const json third = send(id, 3, "class_sheet");
  EXPECT_EQ(third.value("turned", -1), 0);
  EXPECT_EQ(third.value("header", true), false);
  // The form reading: the bordered form carries the student's name label; the class sheet's
  // ruled rows are read one name cell each, matched to the roster and stamped with its alias.
  EXPECT_EQ(first.value("header", false), true);
  const ScanPageEntry sheet = entry(id, 3);
  EXPECT_GE(sheet.table_rows.size(), 5u);
  std::set<std::string> stamped;
  for (const NameStamp& stamp : sheet.stamps) {
    EXPECT_TRUE(stamp.label.starts_with("학생")) << stamp.label;
    stamped.insert(stamp.student_id);
  }
  EXPECT_GE(stamped.size(), 5u);
  expect_masked(id, 1, "bordered");
  expect_masked(id, 2, "bordered_turn1");
  expect_masked(id, 3, "class_sheet");

  const std::string scribbled = add_scan(1);
  EXPECT_EQ(send(scribbled, 1, "scribbles").value("unreadable", false), true);
}

}  // namespace
}  // namespace mireudam::scan
