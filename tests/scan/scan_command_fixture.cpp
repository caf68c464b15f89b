/*
 * Builds the world the scan command tests run in and wraps the harness for them. The constructor
 * fills the scan services with lambdas that look at the fixture's members on each call, hands
 * these services and the fake clock to the command harness, then writes the roster and class c1
 * straight into the store. The helpers go two ways: materials are added through the real
 * material_add command, while scan states and class changes are saved directly under the store's
 * write lock.
 */
#include "scan/scan_command_fixture.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "scan/session/page_render.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "support/store_fixture.h"

namespace mireudam::scan::test {

ScanCommandTest::ScanCommandTest(FormReading form)
    : ScanCommandTest(std::move(form), [](testing::HarnessOptions&) {}) {}

ScanCommandTest::ScanCommandTest(FormReading form,
                                 const std::function<void(testing::HarnessOptions&)>& adjust) {
  services_.engine = &engine_;
  services_.form = std::move(form);
  // The flags are read when the check runs, so a test can flip hand_ or hand_throws_ between two
  // commands on the same harness.
  services_.hand_present = [this] {
    if (hand_throws_) throw std::runtime_error("model folder");
    return hand_;
  };
  services_.analyse = [this](ScanSession& session, const AnalysisInput& input) {
    return analyse_ ? analyse_(session, input) : analyse_pages(session, input);
  };
  services_.hand_model = [this]() -> Result<handocr::SharedHandwritingModel> {
    if (hand_model_) return hand_model_();
    return fail(std::string("손글씨 인식 모델 폴더를 찾지 못했습니다"));
  };
  services_.render = [this](const ScanPageEntry& entry) {
    return render_ ? render_(entry) : render_scan_page(entry);
  };
  testing::HarnessOptions options;
  options.services.store.clock = &clock_;
  options.services.scan = &services_;
  // Runs after the defaults are in place and before the harness takes the options, so adjust can
  // replace the clock or the services set above.
  adjust(options);
  harness_ = std::make_unique<testing::CommandHarness>(std::move(options));
  auto locked = harness_->store().write();
  storage::test::put_roster(locked.state(), 1, 1,
                            {{"s1", "김민준", 1},
                             {"s2", "김민지", 2},
                             {"s3", "이서연", 3},
                             {"s4", "박지호", 4},
                             {"s5", "최수아", 5}});
  storage::Class the_class = storage::test::make_class("c1", {"s1", "s2", "s3", "s4", "s5"});
  EXPECT_TRUE(storage::persist_class_record(locked.state(), the_class));
}

std::string ScanCommandTest::add_material(std::string_view name, std::string_view kind,
                                          std::optional<std::string_view> scan,
                                          std::uint32_t pages, std::string_view class_id) {
  nlohmann::json input = {{"classId", class_id}, {"name", name},   {"kind", kind},
                          {"size", 10},          {"pages", pages}, {"status", "ok"},
                          {"text", ""}};
  // A material without a class goes to the shared folder instead; classId is still sent, as an
  // empty string.
  if (class_id.empty()) input["folder"] = {{"kind", "shared"}};
  if (scan) input["scan"] = *scan;
  auto reply = harness_->invoke("main", "material_add", {{"input", input}});
  EXPECT_TRUE(reply.ok()) << reply.json();
  return testing::reply_value(reply).at("id").get<std::string>();
}

storage::Material ScanCommandTest::material(const std::string& id) {
  return storage::get_material(harness_->store(), id).value();
}

void ScanCommandTest::set_scan_state(const std::string& id,
                                     std::optional<storage::ScanState> state, bool with_batch) {
  auto locked = harness_->store().write();
  // Copies the live record under the same write lock that saves it, so no other writer can change
  // it in between.
  storage::Material copy = *storage::live_material(locked.state(), id);
  copy.scan_state = std::move(state);
  if (with_batch) copy.batch = storage::ScanBatch{{{1}}, std::nullopt, "2026-01-01T00:00:00.000Z"};
  EXPECT_TRUE(storage::save_material(locked.state(), std::move(copy)));
}

void ScanCommandTest::grow_class(std::uint32_t count) {
  auto locked = harness_->store().write();
  storage::Class the_class = storage::test::make_class("c1", {"s1", "s2", "s3", "s4", "s5"});
  // Counts on from the five fixed students: a count of 8 adds s6, s7 and s8, and a count of 5 or
  // less adds nobody. Each student record is saved before the class that lists it.
  for (std::uint32_t n = 6; n <= count; ++n) {
    storage::Student student = storage::test::make_student(fmt::format("s{}", n), "", 1, 1, n);
    student.name = fmt::format("학생{}", n);
    EXPECT_TRUE(storage::persist_student_record(locked.state(), student));
    the_class.member_ids.push_back(student.meta.id);
  }
  EXPECT_TRUE(storage::persist_class_record(locked.state(), the_class));
}

void ScanCommandTest::remove_class_members() {
  auto locked = harness_->store().write();
  // Empties only the member list of c1; the student records stay in the store.
  EXPECT_TRUE(storage::persist_class_record(locked.state(), storage::test::make_class("c1", {})));
}

dispatch::CommandReply ScanCommandTest::call(std::string_view name, nlohmann::json args) {
  return harness_->invoke("main", name, std::move(args));
}

}  // namespace mireudam::scan::test
