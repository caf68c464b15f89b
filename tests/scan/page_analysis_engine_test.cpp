// The page analysis over sessions that the real engine read through scan_page: a worksheet form
// of two students with two pages each, under an order and under an unknown assignment, and the
// rendered pages with a class sheet. No handwriting model: the roster's names are printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "scan/session/page_analysis.h"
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

const fs::path kFixtures = fs::path(MIREUDAM_FIXTURES);

// Binary mode keeps the JPEG bytes unchanged on Windows. A file that cannot be opened gives an
// empty string, so the failure shows up later, in the parser or in the reply to the page.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The calls build on each other: make_class stores class c1 and fills rows_, read_pages adds a
// material to that class and returns its id, and analyse finds the session by that id. The pages
// go through the real commands, but the analysis is called directly, so a test can choose the
// assignment.
class PageAnalysisEngineTest : public ::testing::Test {
 protected:
  // The class of the first `count` students of the pages' roster, in roster order.
  void make_class(const fs::path& folder, std::size_t count) {
    const json roster = json::parse(read_file(folder / "roster.json"));
    // Held to the end of the function, so that the students and the class that lists them are
    // written under one lock. It is released before read_pages sends its first command.
    auto locked = harness_.store().write();
    std::vector<std::string> members;
    for (std::size_t i = 0; i < count; ++i) {
      const json& student = roster["students"][i];
      const auto number = student["number"].get<std::uint32_t>();
      storage::Student record = storage::test::make_student(student["id"], "", 2, 3, number);
      record.name = student["name"];
      EXPECT_TRUE(storage::persist_student_record(locked.state(), record));
      members.push_back(student["id"]);
      // The analysis takes its roster from the input, so the rows repeat what was stored. The 2
      // and 3 agree with the class name 2학년 3반.
      rows_.push_back({student["id"], student["name"], 2, 3, number});
    }
    EXPECT_TRUE(
        storage::persist_class_record(locked.state(), storage::test::make_class("c1", members)));
  }

  // A scan material whose pages are the given rendered pages, each read through scan_page.
  std::string read_pages(const fs::path& folder, const std::vector<std::string>& names) {
    json input = {{"classId", "c1"}, {"name", "활동지.pdf"},  {"kind", "pdf"},
                  {"size", 10},      {"pages", names.size()}, {"status", "ok"},
                  {"text", ""},      {"scan", "scan"}};
    auto added = harness_.invoke("main", "material_add", {{"input", input}});
    EXPECT_TRUE(added.ok()) << added.json();
    const std::string id = testing::reply_value(added).at("id").get<std::string>();
    std::uint32_t page = 0;
    for (const std::string& name : names) {
      // Pages are numbered from 1 by position, so the same picture can appear twice in a material
      // as different pages.
      ++page;
      const std::string image = util::base64_encode(read_file(folder / (name + ".jpg")));
      // Started without blocking so that the wait can have a limit. The next page is sent only
      // after this one has answered, which keeps the pages in order.
      auto answer = harness_.start("main", "scan_page",
                                   {{"input",
                                     {{"id", id},
                                      {"page", page},
                                      {"total", names.size()},
                                      {"image", image},
                                      {"parts", json::array()}}}});
      // Four readings of a full page take long in a sanitized build.
      if (answer.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
        // The function returns a value, so it cannot use FAIL(), which returns void. The remaining
        // pages are not sent.
        ADD_FAILURE() << name << ": no answer";
        return id;
      }
      auto reply = answer.get();
      EXPECT_TRUE(reply.ok()) << name << ": " << reply.json();
    }
    return id;
  }

  Result<ScanReport> analyse(const std::string& id, const storage::ScanAssign& assign) {
    AnalysisInput input;
    input.roster = rows_;
    input.class_name = "2학년 3반";
    // A text in place of a model gives the reason why handwriting cannot be read.
    input.handwriting = std::string("손글씨 인식 모델 파일이 없습니다");
    input.assign = assign;
    input.file_name = "활동지.pdf";
    // The input keeps only the addresses, and these members outlive it.
    input.clock = &clock_;
    input.random = &random_;
    // The session pointer leads into the guarded sessions, so the guard has to live until
    // analyse_pages returns.
    auto guard = harness_.state().scan_sessions()->lock();
    EXPECT_TRUE(guard.has_value());
    if (!guard) return fail(std::string("no sessions"));
    ScanSession* session = guard->find(id);
    EXPECT_NE(session, nullptr);
    if (session == nullptr) return fail(std::string("no session"));
    return analyse_pages(*session, input);
  }

  testing::CommandHarness harness_;
  std::vector<domain::ScanRosterRow> rows_;
  util::FakeClock clock_;
  util::FakeRandom random_;
};

std::vector<std::vector<std::uint32_t>> group_pages(const ScanReport& report) {
  std::vector<std::vector<std::uint32_t>> pages;
  for (const ScanGroup& group : report.groups) pages.push_back(group.pages);
  return pages;
}

TEST_F(PageAnalysisEngineTest, ATwoStudentFormIsOwnedByOrderAndUnmatchedWithoutTheModel) {
  const fs::path form = kFixtures / "scan" / "pages";
  make_class(form, 2);
  const std::string id =
      read_pages(form, {"form_header1", "form_follow", "form_header2", "form_follow"});

  // Two pages per student: the first on the roster gets pages 1 and 2, the second 3 and 4.
  auto ordered = analyse(id, {storage::ScanAssignKind::kOrder, "", 2, {}});
  ASSERT_TRUE(ordered) << ordered.error();
  EXPECT_EQ(group_pages(*ordered), (std::vector<std::vector<std::uint32_t>>{{1, 2}, {3, 4}}));
  // Stops before the loop would index a group that is not there.
  ASSERT_EQ(ordered->groups.size(), 2u);
  for (std::size_t g = 0; g < 2; ++g) {
    EXPECT_EQ(ordered->groups[g].status, ScanGroupStatus::kAuto);
    EXPECT_EQ(ordered->groups[g].student_id, rows_[g].id);
  }
  EXPECT_TRUE(ordered->batch);
  EXPECT_TRUE(ordered->unreadable.empty());
  EXPECT_FALSE(ordered->class_wide);

  // The same session is analysed again without reading the pages anew. The groups come out the
  // same but for another reason: pages 1 and 3 are header pages and each takes the page after it.
  // Who wrote them stays open, as the handwriting is unread.
  auto unknown = analyse(id, {});
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(unknown->unmatched, "이 PC에서 손글씨를 읽을 수 없어 학생을 직접 골라 주세요.");
  EXPECT_EQ(group_pages(*unknown), (std::vector<std::vector<std::uint32_t>>{{1, 2}, {3, 4}}));
  for (const ScanGroup& group : unknown->groups) {
    EXPECT_EQ(group.status, ScanGroupStatus::kUnmatched);
  }
  EXPECT_TRUE(unknown->batch);
}

TEST_F(PageAnalysisEngineTest, PagesWithAClassSheetAreClassWide) {
  const fs::path pages = kFixtures / "ocr" / "pages";
  make_class(pages, 6);
  const std::string id = read_pages(pages, {"bordered", "bordered_turn1", "class_sheet"});
  auto report = analyse(id, {});
  ASSERT_TRUE(report) << report.error();
  // A single sheet listing the class is enough: the two bordered pages join it in one group that
  // belongs to nobody.
  EXPECT_TRUE(report->class_wide);
  EXPECT_FALSE(report->batch);
  ASSERT_EQ(report->groups.size(), 1u);
  EXPECT_EQ(report->groups[0].status, ScanGroupStatus::kNobody);
  EXPECT_EQ(report->groups[0].pages, (std::vector<std::uint32_t>{1, 2, 3}));
  // A lower bound, because the count depends on how many of the six printed names the engine
  // reads.
  EXPECT_GE(report->stamped, 5u);
}

}  // namespace
}  // namespace mireudam::scan
