/*
 * Runs the scan_finish command through a command harness, with page stores and kept results
 * written to real files but a scripted analysis behind the command. The fixture adds a four-page
 * scan and installs that analysis, which notes what it was handed and answers with report_; a test
 * then sends pages 1, 2 and 4 and finishes. Results are checked from outside: the reply, the saved
 * material, the store's index and pixels, the kept result and later commands. Failures come in
 * through the analysis, the renderer or the fault-injecting file system, and tests that go on to a
 * success clear them first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json_write.h"
#include "ocr/picture_codec.h"
#include "platform/file_access.h"
#include "scan/scan_command_fixture.h"
#include "scan/service/finish_scan.h"
#include "scan/service/kept_result.h"
#include "scan/service/page_store.h"
#include "scan/session/page_files.h"
#include "scan/session/page_render.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "util/base64.h"
#include "util/timestamp.h"

namespace mireudam::scan::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using Operation = platform::FaultInjectingFileSystem::Operation;

// Compared whole with the reply, both for a session lost in a restart and for a scan whose pages
// were never read, so a change of wording in the command has to be made here too.
constexpr std::string_view kNoSession =
    "살펴본 쪽이 지금 메모리에 없어요. 파일 메뉴의 「다시 읽기」로 다시 살펴봐 주세요.";
constexpr std::string_view kStoreFailed = "가린 쪽을 저장하지 못했습니다: ";

// Every channel lies between 240 and 255, so a dark pixel in a stored page can only have been
// painted there. The same seed gives the same picture, and different seeds keep the pages apart.
ocr::RgbPicture pale_page(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  ocr::RgbPicture picture{width, height, {}};
  picture.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint8_t& value : picture.pixels) value = static_cast<std::uint8_t>(240 + random() % 16);
  return picture;
}

// Pixels lie row by row, three bytes each: in a picture 1000 wide, x = 2 and y = 1 start at (1000
// + 2) * 3 = 3006. Widening y first keeps the product out of 32-bit arithmetic.
std::uint8_t red(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  return picture.pixels[(std::size_t{y} * picture.width + x) * 3];
}
// An upper limit on the largest channel holds for all three, so one comparison shows that a pixel
// is dark whatever its hue.
std::uint8_t brightest(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
  return std::max({picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]});
}

// The entry numbers of a page store, in the order of its index.
std::vector<std::uint32_t> store_entries(const fs::path& path) {
  auto bytes = platform::read_file(path);
  EXPECT_TRUE(bytes);
  // EXPECT_TRUE does not leave the function. Returning here keeps the subtraction of 20 below from
  // wrapping on a short file, and the empty list then fails the caller's comparison.
  if (!bytes || bytes->size() < 20) return {};
  // Copied with memcpy because an offset in the file need not be aligned for the integer type.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes->data() + at, 4);
    return v;
  };
  auto u64 = [&](std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes->data() + at, 8);
    return v;
  };
  // The last 20 bytes hold the number of entries and, 4 bytes on, the offset of the index, whose
  // rows are 20 bytes each and begin with the entry number. In a file of 1000 bytes the count is
  // at 980, the offset at 984, and row 2 starts 40 bytes into the index.
  const std::size_t trailer = bytes->size() - 20;
  const std::uint32_t count = u32(trailer);
  const std::uint64_t index = u64(trailer + 4);
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(u32(index + 20ULL * i));
  return out;
}

// What one analysis was handed, copied out as plain values so that a test can look at it after the
// command has returned and its input is gone.
struct ScriptedRecord {
  std::size_t roster = 0;
  bool model_given = false;
  std::string failure_text;  // of the handwriting, when no model was given
  bool drawn = false;
  storage::ScanAssignKind assign = storage::ScanAssignKind::kUnknown;
  std::size_t saved_forms = 0;
};

ScanGroup group(std::uint32_t index, std::uint32_t page, ScanGroupStatus status,
                std::optional<std::string> student) {
  ScanGroup out;
  out.index = index;
  out.pages = {page};
  out.status = status;
  out.student_id = std::move(student);
  return out;
}

class FinishScanCommandsTest : public ScanCommandTest {
 protected:
  FinishScanCommandsTest() {
    // The material has four pages while the tests send three of them, so page 3 stays missing from
    // the session and from every store.
    id_ = add_material("학습지.pdf", "pdf", "scan", 4);
    report_.class_name = "1학년 1반";
    report_.roster = 5;
    // Pages 2 and 4 carry two groups each, only one of which names a student. The counts of
    // pending groups and students and the student lists of the kept pages in the tests all follow
    // from this table, so they change with it.
    report_.groups = {group(0, 1, ScanGroupStatus::kAuto, "s1"),
                      group(1, 2, ScanGroupStatus::kCheck, "s3"),
                      group(2, 2, ScanGroupStatus::kNone, std::nullopt),
                      group(3, 4, ScanGroupStatus::kNobody, std::nullopt),
                      group(4, 4, ScanGroupStatus::kUnmatched, "s4")};
    // The record is taken before the hook and the scripted failure, so records_ counts failed
    // analyses as well as successful ones. Tests use its size to show whether a finish got as far
    // as the analysis.
    analyse_ = [this](ScanSession& session, const AnalysisInput& input) -> Result<ScanReport> {
      ScriptedRecord record;
      record.roster = input.roster.size();
      record.model_given = std::holds_alternative<handocr::SharedHandwritingModel>(input.handwriting);
      // The handwriting input holds either a model or the text saying why there is none, so the
      // string can be taken once the model has been ruled out.
      if (!record.model_given) record.failure_text = std::get<std::string>(input.handwriting);
      record.drawn = input.drawn_form.has_value();
      record.assign = input.assign.kind;
      record.saved_forms = input.saved_forms.size();
      records_.push_back(record);
      // Runs while the command is still under way, which lets a test change the material between
      // the start of a finish and its final save.
      if (on_analysis_) on_analysis_();
      if (analysis_failure_) return fail(*analysis_failure_);
      for (auto& [n, entry] : session.pages) {
        if (n == 2) {
          // Assigned rather than appended, so finishing the same session again does not pile up
          // boxes. The box needs a page at least 680 wide; on the default 400 by 300 pages it lies
          // outside the picture.
          entry.hidden_boxes = {{600, 100, 80, 40}};
          entry.hidden_box_count = 1;
        }
      }
      storage::FormTemplate form;
      form.id = "form-1";
      form.name = "학습지";
      form.anchors = {"이름"};
      // A drawn name box wins over the scripted one. The two differ in x, 0.1 against 0.3 in the
      // tests, so the kept form shows which of them was used.
      form.name_box = input.drawn_form && input.drawn_form->name_box
                          ? input.drawn_form->name_box
                          : std::optional<storage::RelBox>({0.3F, 0.05F, 0.2F, 0.08F});
      form.saved_at = "2025-03-01T00:00:00.000Z";
      session.form = form;
      session.form_saved_before = !input.drawn_form;
      ScanReport report = report_;
      // Counts the pages held by the session, which is 3 after read_three_pages and not the
      // material's 4.
      report.pages = static_cast<std::uint32_t>(session.pages.size());
      report.form = ScanFormInfo{"학습지", !input.drawn_form, input.drawn_form.has_value()};
      return report;
    };
  }

  // A page of width_ × height_ with the student's name read at a known place.
  void send_page(std::uint32_t page, const std::string& name, unsigned seed) {
    // JPEG loses detail, so the engine's answer is registered for the pixels decoded from the
    // encoded bytes, not for the source picture. Registering the source would leave the command's
    // own picture without a matching answer.
    const ocr::RgbPicture source = pale_page(width_, height_, seed);
    const std::string jpeg = ocr::encode_jpeg(source).value();
    const ocr::RgbPicture decoded = ocr::decode_picture(jpeg).value();
    const auto w = static_cast<float>(width_);
    const auto h = static_cast<float>(height_);
    // Word boxes are shares of the page size, so they scale with width_ and height_. On a page of
    // 1000 by 800 the name stands at x = 300, y = 40 and is 180 wide and 60 high.
    const std::vector<ocr::OcrWord> words = {{"과제", 0.06F * w, 0.05F * h, 0.12F * w, 0.06F * h},
                                             {name, 0.3F * w, 0.05F * h, 0.18F * w, 0.075F * h}};
    engine_.answer_turn(decoded, 0, {mireudam::test::engine_reading({words}), std::nullopt, false, {}});
    auto reply = call("scan_page", {{"input", {{"id", id_}, {"page", page}, {"total", 4},
                                               {"image", util::base64_encode(jpeg)},
                                               {"parts", json::array()}}}});
    ASSERT_TRUE(reply.ok()) << reply.json();
  }
  void read_three_pages() {
    // Page numbers double as seeds, which makes the three pictures differ.
    send_page(1, "김민준", 1);
    send_page(2, "이서연", 2);
    send_page(4, "박지호", 4);
  }

  template <class Change>
  void change_entry(std::uint32_t page, Change change) {
    // The registry stays locked while the change runs, so the change should touch nothing but the
    // entry it is given. A page that was never sent, such as 3, makes at() throw.
    auto guard = harness_->state().scan_sessions()->lock();
    ASSERT_TRUE(guard);
    change(guard->find(id_)->pages.at(page));
  }
  ScanPageEntry entry(std::uint32_t page) {
    // The entry is returned by value, so the caller can go on using it after the lock is released.
    auto guard = harness_->state().scan_sessions()->lock();
    return guard->find(id_)->pages.at(page);
  }

  dispatch::CommandReply finish(json form = nullptr) {
    json input = {{"id", id_}};
    // Without a form the key is left out of the input altogether instead of being sent as null.
    if (!form.is_null()) input["form"] = std::move(form);
    return call("scan_finish", {{"input", std::move(input)}});
  }
  ordered_json finish_ok(json form = nullptr) {
    auto reply = finish(std::move(form));
    // gtest's ASSERT macros need a void function, so a failure is only noted here and a null value
    // returned; a caller that then asks for a key with at() throws and ends its test.
    EXPECT_TRUE(reply.ok()) << reply.json();
    return reply.ok() ? testing::reply_value(reply) : ordered_json();
  }
  std::string finish_sentence() { return testing::reply_sentence(finish()); }

  fs::path store_path() {
    // The path is worked out from the stored material, so this can be called only while the
    // material exists.
    return *material_page_store_path(harness_->state().paths().data_dir, material(id_));
  }
  std::optional<std::string> store_bytes() {
    auto bytes = platform::read_file(store_path());
    if (!bytes) return std::nullopt;
    return *bytes;
  }
  std::string scan_result_report() {
    auto reply = call("scan_result", {{"id", id_}});
    EXPECT_TRUE(reply.ok()) << reply.json();
    // Compact text lets whole reports be compared at once, the order of their keys included.
    return reply.ok() ? mireudam::json::to_compact_text(testing::reply_value(reply).at("report"))
                      : std::string();
  }

  // Read by send_page, so a test that wants another size has to set it before sending pages.
  std::uint32_t width_ = 400;
  std::uint32_t height_ = 300;
  std::string id_;
  ScanReport report_;
  std::vector<ScriptedRecord> records_;
  std::optional<std::string> analysis_failure_;
  std::function<void()> on_analysis_;
};

TEST_F(FinishScanCommandsTest, FinishingKeepsEveryRenderedPageWithTheKeptResultAndWaits) {
  // Large enough for the scripted hidden box on page 2, which reaches x = 680, to lie wholly
  // inside the page.
  width_ = 1000;
  height_ = 800;
  read_three_pages();
  // The pixel checks below use the first stamp of each page, so a page without one has to stop the
  // test here.
  for (std::uint32_t page : {1U, 2U, 4U}) ASSERT_EQ(entry(page).stamps.size(), 1U) << page;
  // The mark goes into the session entry, which is what gets rendered, and separately into the
  // saved state below, which must keep its marks through the finish while its choices are cleared.
  change_entry(4, [](ScanPageEntry& e) { e.teacher_marks = {{0.5F, 0.5F, 0.5F, 0.5F}}; });
  storage::ScanState state;
  state.assign.kind = storage::ScanAssignKind::kClassWide;
  state.step = storage::ScanStep::kRunning;
  state.started_at = "2025-02-01T09:00:00.000Z";
  state.choices = {{0, "s1", false}, {1, std::nullopt, true}};
  state.marks = {{4, {{0.5F, 0.5F, 0.5F, 0.5F}}}};
  set_scan_state(id_, state);

  const ordered_json answer = finish_ok();
  // The reply is an ordered object, so the number of keys and their order are checked as well as
  // their values.
  ASSERT_EQ(answer.size(), 2U);
  EXPECT_EQ(answer.begin().key(), "report");
  EXPECT_EQ(std::next(answer.begin()).key(), "material");
  const storage::Material saved = material(id_);
  EXPECT_EQ(answer.at("material"), storage::material_json(saved));
  ASSERT_TRUE(saved.scan_state);
  EXPECT_EQ(saved.scan_state->step, storage::ScanStep::kWaiting);
  EXPECT_EQ(saved.scan_state->pending, 3U);   // check, none, unmatched
  EXPECT_EQ(saved.scan_state->students, 3U);  // the groups with a student, whatever their status
  EXPECT_TRUE(saved.scan_state->choices.empty());
  EXPECT_EQ(saved.scan_state->marks, state.marks);
  EXPECT_EQ(saved.scan_state->started_at, state.started_at);
  EXPECT_EQ(saved.scan_state->assign, state.assign);
  // The roster has rows, so the model was asked for (and its failure handed on as text).
  ASSERT_EQ(records_.size(), 1U);
  EXPECT_EQ(records_[0].roster, 5U);
  EXPECT_EQ(records_[0].failure_text, "손글씨 인식 모델 폴더를 찾지 못했습니다");
  EXPECT_EQ(records_[0].assign, storage::ScanAssignKind::kClassWide);

  // Entry 0 is stored ahead of the pages, and there is no 3 because that page was never sent.
  EXPECT_EQ(store_entries(store_path()), (std::vector<std::uint32_t>{0, 1, 2, 4}));
  auto kept = load_kept(harness_->state().paths().data_dir, saved);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(mireudam::json::to_compact_text(scan_report_json(kept->report)),
            mireudam::json::to_compact_text(answer.at("report")));
  ASSERT_EQ(kept->pages.size(), 3U);
  // The third value is the number of hidden boxes, which only page 2 has. Page 2 lists s3 alone
  // and page 4 lists s4 alone, since the other group on each has no student.
  EXPECT_EQ(kept->pages[0], kept_page(1, entry(1).name_box_count, 0, {"s1"}));
  EXPECT_EQ(kept->pages[1], kept_page(2, entry(2).name_box_count, 1, {"s3"}));
  EXPECT_EQ(kept->pages[2], kept_page(4, entry(4).name_box_count, 0, {"s4"}));
  {
    auto guard = harness_->state().scan_sessions()->lock();
    EXPECT_EQ(kept->form, guard->find(id_)->form);
    EXPECT_TRUE(kept->form_saved_before);
  }

  for (std::uint32_t page : {1U, 2U, 4U}) {
    SCOPED_TRACE(page);
    const ScanPageEntry e = entry(page);
    auto stored = read_page_store(store_path(), page);
    ASSERT_TRUE(stored);
    const ocr::RgbPicture picture = ocr::decode_picture(*stored).value();
    ASSERT_EQ(picture.width, 1000U);
    const NameStamp& stamp = e.stamps.at(0);
    // Widened by about a pixel so that blurred stamp edges are left out of the run check: a stamp
    // at x = 300 that is 180 wide takes in columns 299 to 480.
    const auto in_stamp = [&](std::uint32_t x, std::uint32_t y) {
      return x + 1 >= stamp.box.x && x <= stamp.box.x + stamp.box.w && y + 1 >= stamp.box.y &&
             y <= stamp.box.y + stamp.box.h;
    };
    // The names' runs, away from the stamps that cover them.
    auto contents = read_page_file(*e.file);
    ASSERT_TRUE(contents);
    std::size_t run_pixels = 0;
    // A run's end is exclusive. Pixels under the stamp are skipped because its white field is
    // drawn over the black there.
    for (const ocr::BlackRun& run : contents->runs) {
      for (std::uint32_t x = run.first; x < run.end; ++x) {
        if (in_stamp(x, run.row)) continue;
        ASSERT_LE(brightest(picture, x, run.row), 16) << x << "," << run.row;
        ++run_pixels;
      }
    }
    if (page == 2) {
      for (std::uint32_t y = 100; y < 140; ++y) {
        for (std::uint32_t x = 600; x < 680; ++x) ASSERT_LE(brightest(picture, x, y), 16);
      }
    }
    if (page == 4) {
      // The mark 0.5, 0.5, 0.5, 0.5 on a page of 1000 by 800 covers x from 500 and y from 400 to
      // the far edges. Every third pixel each way is enough to find a gap.
      for (std::uint32_t y = 400; y < 800; y += 3) {
        for (std::uint32_t x = 500; x < 1000; x += 3) ASSERT_LE(brightest(picture, x, y), 16);
      }
      // Ten pixels left of the mark and ten above it the page must still be pale, so the painting
      // has not spilled over.
      EXPECT_GE(red(picture, 490, 600), 200);
      EXPECT_GE(red(picture, 700, 390), 200);
    }
    // The stamp: a black frame, a white field and dark glyphs on it.
    const float margin = std::max(0.08F * stamp.box.h, 2.0F);
    const auto frame_y = static_cast<std::uint32_t>(stamp.box.y + margin / 2);
    const auto mid_x = static_cast<std::uint32_t>(stamp.box.x + stamp.box.w / 2);
    EXPECT_LE(brightest(picture, mid_x, frame_y), 40);
    const auto field_x0 = static_cast<std::uint32_t>(stamp.box.x + margin);
    const auto field_y0 = static_cast<std::uint32_t>(stamp.box.y + margin);
    const auto field_x1 = static_cast<std::uint32_t>(stamp.box.x + stamp.box.w - margin);
    const auto field_y1 = static_cast<std::uint32_t>(stamp.box.y + stamp.box.h - margin);
    std::size_t white = 0, dark = 0;
    // One more pixel is left out on each side, so blur from the black frame is not counted as
    // glyphs.
    for (std::uint32_t y = field_y0 + 1; y + 1 < field_y1; ++y) {
      for (std::uint32_t x = field_x0 + 1; x + 1 < field_x1; ++x) {
        if (red(picture, x, y) >= 235) ++white;
        if (brightest(picture, x, y) <= 40) ++dark;
      }
    }
    // Both counts are needed: a stamp with no label would pass the first, and a solid black box
    // would pass the second.
    EXPECT_GT(white, 100U);
    EXPECT_GT(dark, 20U);
  }
}

TEST_F(FinishScanCommandsTest, AMaterialWithoutAStateGetsANewWaitingOne) {
  read_three_pages();
  set_scan_state(id_, std::nullopt);
  // Moves the clock well past the reading of the pages, so started_at can match only if it was
  // taken at the finish.
  clock_.advance(std::chrono::hours(30));
  finish_ok();
  const storage::Material saved = material(id_);
  ASSERT_TRUE(saved.scan_state);
  EXPECT_EQ(saved.scan_state->step, storage::ScanStep::kWaiting);
  EXPECT_EQ(saved.scan_state->assign.kind, storage::ScanAssignKind::kUnknown);
  EXPECT_EQ(saved.scan_state->started_at, util::now_timestamp(clock_));
  EXPECT_TRUE(saved.scan_state->choices.empty());
  EXPECT_TRUE(saved.scan_state->marks.empty());
  EXPECT_EQ(saved.scan_state->pending, 3U);
  ASSERT_EQ(records_.size(), 1U);
  EXPECT_EQ(records_[0].assign, storage::ScanAssignKind::kUnknown);
}

TEST_F(FinishScanCommandsTest, AClassWithoutStudentsNeverTouchesTheModel) {
  read_three_pages();
  remove_class_members();
  int asked = 0;
  // Both counts the requests and fails with its own text. The empty failure text checked below
  // therefore shows that the roster was looked at first and this was never called.
  hand_model_ = [&]() -> Result<handocr::SharedHandwritingModel> {
    ++asked;
    return fail(std::string("모델"));
  };
  finish_ok();
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(records_.size(), 1U);
  EXPECT_EQ(records_[0].roster, 0U);
  EXPECT_FALSE(records_[0].model_given);
  EXPECT_EQ(records_[0].failure_text, "");
}

TEST_F(FinishScanCommandsTest, FinishingAgainWithDrawnBoxesReplacesTheStoreAndTheKeptResult) {
  read_three_pages();
  finish_ok();
  const std::string first_report = scan_result_report();
  const std::string first_store = store_bytes().value();

  const json drawn = {{"nameBox", {{"x", 0.1}, {"y", 0.1}, {"w", 0.3}, {"h", 0.1}}}};
  const ordered_json second = finish_ok(drawn);
  ASSERT_EQ(records_.size(), 2U);
  EXPECT_TRUE(records_[1].drawn);
  EXPECT_EQ(second.at("report").at("form").at("marked"), true);
  // The report read back through scan_result must be the second one, which shows that the kept
  // result was replaced along with the store.
  EXPECT_EQ(scan_result_report(), mireudam::json::to_compact_text(second.at("report")));
  EXPECT_NE(scan_result_report(), first_report);
  EXPECT_NE(store_bytes().value(), first_store);
  auto kept = load_kept(harness_->state().paths().data_dir, material(id_));
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->form && kept->form->name_box);
  EXPECT_FLOAT_EQ(kept->form->name_box->x, 0.1F);
  EXPECT_FALSE(kept->form_saved_before);
  EXPECT_EQ(store_entries(store_path()), (std::vector<std::uint32_t>{0, 1, 2, 4}));

  // The input also comes as an array, its form left off; an ill-typed one is refused before
  // the body runs.
  auto as_array = call("scan_finish", {{"input", {id_}}});
  EXPECT_TRUE(as_array.ok()) << as_array.json();
  EXPECT_EQ(records_.size(), 3U);
  // The id is a number, the id is missing, and the input itself is missing. The unchanged number
  // of records shows that none of them reached the analysis.
  for (const json& args : {json{{"input", json::array({1})}}, json{{"input", {{"form", nullptr}}}},
                           json::object()}) {
    EXPECT_FALSE(call("scan_finish", args).ok()) << args.dump();
  }
  EXPECT_EQ(records_.size(), 3U);
}

TEST_F(FinishScanCommandsTest, AfterARestartThereIsNoSessionAndNothingChanges) {
  read_three_pages();
  finish_ok();
  // The batch is set so that the test can tell whether a refused finish drops it; it must survive.
  set_scan_state(id_, material(id_).scan_state, /*with_batch=*/true);
  const storage::Material before = material(id_);
  const std::string bytes = store_bytes().value();

  testing::HarnessOptions options;
  const fs::path root = harness_->root();
  // Points the second harness at the first one's folder, so it finds the same material and store
  // while its session registry starts out empty.
  options.paths = [root](const fs::path&) {
    return storage::build_data_paths(root, root, false, false);
  };
  // The scripted services are shared, so an analysis started by the restarted program would show
  // up in records_.
  options.services.scan = &services_;
  testing::CommandHarness restarted(std::move(options));
  auto reply = restarted.invoke("main", "scan_finish", {{"input", {{"id", id_}}}});
  EXPECT_EQ(testing::reply_sentence(reply), kNoSession);
  EXPECT_EQ(store_bytes().value(), bytes);
  const storage::Material after = storage::get_material(restarted.store(), id_).value();
  // An unchanged revision shows that the material was not even saved again with the same contents.
  EXPECT_EQ(after.meta.rev, before.meta.rev);
  EXPECT_EQ(after.batch, before.batch);
  EXPECT_TRUE(after.batch);
  EXPECT_EQ(records_.size(), 1U);
}

TEST_F(FinishScanCommandsTest, FinishingAgainDropsTheOldBatchBeforeAnythingIsWritten) {
  read_three_pages();
  finish_ok();
  set_scan_state(id_, material(id_).scan_state, /*with_batch=*/true);
  const ordered_json again = finish_ok();
  EXPECT_FALSE(again.at("material").contains("batch"));
  EXPECT_FALSE(material(id_).batch);

  // The save at the end fails: the batch was already gone before the store was written.
  set_scan_state(id_, material(id_).scan_state, /*with_batch=*/true);
  const int renames = harness_->files().calls(Operation::kRename);
  // The batch's own save and the store's rename pass; every later rename fails.
  harness_->files().inject_failure(Operation::kRename, EIO, platform::FaultInjectingFileSystem::kEveryTime, 2);
  auto reply = finish();
  harness_->files().clear();
  ASSERT_FALSE(reply.ok());
  // A third rename was attempted after the two let through, so the failure came from the final
  // save and not from an earlier step.
  EXPECT_GT(harness_->files().calls(Operation::kRename), renames + 2);
  const std::string sentence = testing::reply_sentence(reply);
  EXPECT_EQ(sentence.rfind("저장하지 못했습니다(", 0), 0U) << sentence;
  const storage::Material stored = material(id_);
  // The batch stays gone although the finish failed, so an old batch never stands beside a newly
  // written store.
  EXPECT_FALSE(stored.batch);
  EXPECT_EQ(stored.scan_state->step, storage::ScanStep::kWaiting);
  EXPECT_EQ(records_.size(), 3U);
}

TEST_F(FinishScanCommandsTest, AStoreThatCannotBeWrittenLeavesThePreviousOneWhole) {
  read_three_pages();
  finish_ok();
  const std::string report = scan_result_report();
  const storage::Material before = material(id_);
  std::vector<std::string> pages;
  for (std::uint32_t page : {0U, 1U, 2U, 4U}) pages.push_back(read_page_store(store_path(), page).value());
  fs::path temporary = store_path();
  // Appended to the whole file name, extension included, to give the name used while a store is
  // being written.
  temporary += ".tmp";

  struct Case {
    const char* name;
    Operation operation;
    int after;
  };
  // The store is written through one buffer of 8 KiB: its third write is a page's.
  const Case kCases[] = {{"the third write", Operation::kWrite, 2},
                         {"the sync", Operation::kSync, 0},
                         {"the rename", Operation::kRename, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Lets the given number of calls pass and then fails one. With 0 the command's first sync or
    // rename fails, and the store's own sentence below shows that nothing else was synced or
    // renamed before it.
    harness_->files().inject_failure(c.operation, ENOSPC, 1, c.after);
    const std::string sentence = finish_sentence();
    harness_->files().clear();
    EXPECT_EQ(sentence, std::string(kStoreFailed) + platform::os_error_from_errno(ENOSPC).describe());
    EXPECT_EQ(scan_result_report(), report);
    std::size_t i = 0;
    for (std::uint32_t page : {0U, 1U, 2U, 4U}) {
      // Entries are read in the same order as they were saved above, so the running index pairs
      // each with its earlier bytes.
      EXPECT_EQ(read_page_store(store_path(), page), pages[i++]) << page;
    }
    EXPECT_EQ(material(id_), before);
    EXPECT_FALSE(fs::exists(temporary));
  }
  // The same session finishes once the file system works again.
  finish_ok();
  EXPECT_EQ(material(id_).scan_state->step, storage::ScanStep::kWaiting);
}

TEST_F(FinishScanCommandsTest, FailuresBeforeTheStoreChangeNothing) {
  read_three_pages();
  finish_ok();
  const std::string bytes = store_bytes().value();
  const storage::Material before = material(id_);

  analysis_failure_ = "1명 × 2쪽 = 2쪽인데 파일은 3쪽이에요.";
  EXPECT_EQ(finish_sentence(), *analysis_failure_);
  analysis_failure_.reset();
  render_ = [](const ScanPageEntry& e) -> Result<ocr::RgbPicture> {
    // Only page 2 fails, so the other pages can still be rendered; the error text has to reach the
    // reply unchanged.
    if (e.page == 2) return fail(std::string("그림을 열지 못했습니다: broken"));
    return render_scan_page(e);
  };
  EXPECT_EQ(finish_sentence(), "그림을 열지 못했습니다: broken");
  // A picture of no size renders without error but cannot be encoded, which moves the failure one
  // step further on.
  render_ = [](const ScanPageEntry&) -> Result<ocr::RgbPicture> { return ocr::RgbPicture{}; };
  EXPECT_EQ(finish_sentence().rfind("보낼 그림을 만들지 못했습니다: ", 0), 0U);
  render_ = nullptr;
  EXPECT_EQ(store_bytes().value(), bytes);
  EXPECT_EQ(material(id_), before);
  fs::path temporary = store_path();
  temporary += ".tmp";
  EXPECT_FALSE(fs::exists(temporary));

  // No session, a material that is no scan, one that is missing.
  const std::string other = add_material("다른.pdf", "pdf", "scan", 1);
  // This material is a scan but has no pages read, so it gets the sentence for a lost session. The
  // next one is no scan and is refused for that instead.
  EXPECT_EQ(testing::reply_sentence(call("scan_finish", {{"input", {{"id", other}}}})), kNoSession);
  const std::string plain = add_material("문서.pdf", "pdf", std::nullopt, 1);
  EXPECT_EQ(testing::reply_sentence(call("scan_finish", {{"input", {{"id", plain}}}})),
            kNotPagePictures);
  EXPECT_EQ(testing::reply_sentence(call("scan_finish", {{"input", {{"id", "nope"}}}})),
            kMaterialMissing);
}

TEST_F(FinishScanCommandsTest, AMaterialDeletedDuringTheAnalysisKeepsTheNewStore) {
  read_three_pages();
  on_analysis_ = [this] {
    auto reply = call("material_delete", {{"id", id_}});
    ASSERT_TRUE(reply.ok()) << reply.json();
  };
  // Taken before the finish, because the material it is worked out from is deleted during the
  // analysis.
  const fs::path path = store_path();
  EXPECT_EQ(finish_sentence(), kMaterialMissing);
  // The deletion is noticed only when the material is saved, after the store has been written, and
  // the store is left in place.
  EXPECT_EQ(store_entries(path), (std::vector<std::uint32_t>{0, 1, 2, 4}));
}

TEST_F(FinishScanCommandsTest, AFinishThatStopsAbnormallyLeavesTheRegistryPoisoned) {
  read_three_pages();
  // Throws instead of returning a failure, so the command is cut off in the middle of its work on
  // the session.
  render_ = [](const ScanPageEntry&) -> Result<ocr::RgbPicture> { throw std::runtime_error("boom"); };
  EXPECT_EQ(finish_sentence(), "작업이 멈췄습니다: boom");
  fs::path temporary = store_path();
  temporary += ".tmp";
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(store_path()));
  // With the renderer restored, the second failure can only come from the poisoned registry. Its
  // sentence no longer carries the exception's text, and the preview, which does no finishing, is
  // refused in the same way.
  render_ = nullptr;
  EXPECT_EQ(finish_sentence(), "작업이 멈췄습니다");
  auto preview = call("scan_preview", {{"input", {{"id", id_}, {"page", 1}}}});
  EXPECT_EQ(testing::reply_sentence(preview), "작업이 멈췄습니다");
}

}  // namespace
}  // namespace mireudam::scan::test
