/*
 * Drives scan_start, scan_stop and scan_status through the command harness and checks the reply,
 * the saved material and the live session together. A start is first checked against the class and
 * the page count; only an accepted one replaces the state and drops the session. A stop also drops
 * the session but clears just a running state. The last two tests build their own harness without
 * the fixture's services, so there the environment variables and folders decide what scan_status
 * answers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/scan_command_fixture.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"
#include "storage/records/material_record.h"
#include "support/env_guard.h"
#include "support/handocr_fixture.h"

namespace mireudam::scan::test {
namespace {

using nlohmann::json;

// An assignment in roster order: students not in absent get per pages each, and the product must
// equal the number of pages in the file.
json order(std::uint32_t per, std::vector<std::string> absent = {}) {
  return {{"kind", "order"}, {"per", per}, {"absent", absent}};
}

class ScanLifecycleCommandsTest : public ScanCommandTest {
 protected:
  dispatch::CommandReply start(const std::string& id, json assign) {
    return call("scan_start", {{"input", {{"id", id}, {"assign", std::move(assign)}}}});
  }
  // Turns success into the word ok, so accepted and refused starts fit in one table of expected
  // texts.
  std::string start_sentence(const std::string& id, json assign) {
    auto reply = start(id, std::move(assign));
    return reply.ok() ? "ok" : testing::reply_sentence(reply);
  }
  bool has_session(const std::string& id) {
    auto guard = harness_->state().scan_sessions()->lock();
    // A registry that cannot be locked counts as having no session, so a check that expects none
    // does not prove that the lock worked.
    return guard && guard->find(id) != nullptr;
  }
  void make_session(const std::string& id) {
    auto guard = harness_->state().scan_sessions()->lock();
    ASSERT_TRUE(guard);
    guard->get_or_create(id);
  }
};

TEST_F(ScanLifecycleCommandsTest, TheAssignmentIsCheckedAgainstTheRosterAndThePages) {
  const std::string pdf = add_material("스캔.pdf", "pdf", "scan", 2);
  const std::string photo = add_material("사진.jpg", "image", "image", 5);
  const std::string plain_pdf = add_material("문서.pdf", "pdf", std::nullopt, 2);
  const std::string classless = add_material("반 없음.pdf", "pdf", "scan", 2, "");
  struct Case {
    const char* name;
    // The braces that fill kCases extend the life of a temporary bound to this reference, so the
    // entry made from a literal stays valid; building a Case with parentheses would not do that.
    const std::string& id;
    json assign;
    std::string expected;
  };
  // With three of five students absent, per 0 gives 2 × 1 = 2 pages, which fits the PDF. The id x1
  // is not on the roster, so it takes nobody off the count. The photo was added with 5 pages but
  // counts as one, which fits the single student left. Without a class, only the assignments that
  // need a roster are refused.
  const Case kCases[] = {
      {"per 0 counts one page a student", pdf, order(0, {"s1", "s2", "s3"}), "ok"},
      {"pages that do not add up", pdf, order(1), "5명 × 1쪽 = 5쪽인데 파일은 2쪽이에요."},
      {"an absent id off the roster changes nothing", pdf, order(1, {"x1", "s1", "s2", "s3"}),
       "ok"},
      {"a photo is one page whatever its pages say", photo, order(1, {"s2", "s3", "s4", "s5"}),
       "ok"},
      {"a student of the roster", pdf, {{"kind", "one"}, {"studentId", "s3"}}, "ok"},
      {"a student off the roster", pdf, {{"kind", "one"}, {"studentId", "x9"}},
       "그 학생이 이 반 명단에 없어요."},
      {"one without a class", classless, {{"kind", "one"}, {"studentId", "s1"}},
       "그 학생이 이 반 명단에 없어요."},
      {"unknown without a class", classless, {{"kind", "unknown"}}, "ok"},
      {"class-wide without a class", classless, {{"kind", "class-wide"}}, "ok"},
      {"order without a class", classless, order(1), "반 명단이 비어 있어요."},
      {"a PDF that is not a scan", plain_pdf, {{"kind", "unknown"}}, std::string(kNotPagePictures)},
      {"a missing material", "nope", {{"kind", "unknown"}}, std::string(kMaterialMissing)},
  };
  // The cases share their materials, so the PDF is started again while its earlier start is still
  // running; a new start is accepted over it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(start_sentence(c.id, c.assign), c.expected);
  }
  // per 0 is stored as sent.
  ASSERT_TRUE(start(pdf, order(0, {"s1", "s2", "s3"})).ok());
  // The zero is read as one only for the count; the state keeps the number that was sent.
  EXPECT_EQ(material(pdf).scan_state->assign.per, 0U);
}

TEST_F(ScanLifecycleCommandsTest, ThirtyStudentsTwoAbsentTwoPagesEachDoNotFitFiftyPages) {
  grow_class(30);
  const std::string id = add_material("스캔.pdf", "pdf", "scan", 50);
  // 30 students less 2 absent make 28, and 28 × 2 = 56 is more than the 50 pages.
  EXPECT_EQ(start_sentence(id, order(2, {"s7", "s8"})), "28명 × 2쪽 = 56쪽인데 파일은 50쪽이에요.");
  remove_class_members();
  // An empty roster is told as such, before any pages are counted.
  EXPECT_EQ(start_sentence(id, order(2)), "반 명단이 비어 있어요.");
}

TEST_F(ScanLifecycleCommandsTest, AStartReplacesTheBatchAndTheStateAndDropsTheSession) {
  const std::string id = add_material("스캔.pdf", "pdf", "scan", 3);
  storage::ScanState waiting;
  waiting.step = storage::ScanStep::kWaiting;
  waiting.started_at = "2020-01-01T00:00:00.000Z";
  // A value other than the default, so the check after the start can tell a fresh state from one
  // carried over.
  waiting.pending = 2;
  set_scan_state(id, waiting, true);
  make_session(id);
  const storage::Material before = material(id);

  // A refused start changes nothing, the live session included.
  EXPECT_EQ(start_sentence(id, order(1)), "5명 × 1쪽 = 5쪽인데 파일은 3쪽이에요.");
  // The comparison covers the whole record, batch and revision included, so even a save without
  // changes would fail it.
  EXPECT_EQ(material(id), before);
  EXPECT_TRUE(has_session(id));

  // These milliseconds are 2027-01-15T08:00:00Z, the startedAt expected below.
  clock_.set(util::FakeClock::TimePoint(std::chrono::milliseconds(1'800'000'000'000)));
  auto reply = start(id, {{"kind", "class-wide"}});
  ASSERT_TRUE(reply.ok()) << reply.json();
  const auto answer = testing::reply_value(reply);
  EXPECT_FALSE(answer.contains("batch"));
  // One more than before: the batch and the state change in a single save.
  EXPECT_EQ(answer.at("rev"), before.meta.rev + 1);
  // ordered_json compares its keys in sequence, so the order of the fields is checked as well as
  // their values.
  EXPECT_EQ(answer.at("scanState"),
            nlohmann::ordered_json::parse(R"({"assign":{"kind":"class-wide"},"step":"running",
                "startedAt":"2027-01-15T08:00:00.000Z","pending":0,"students":0,"choices":[],
                "marks":[]})"));
  EXPECT_EQ(storage::material_json(material(id)), answer);
  EXPECT_FALSE(has_session(id));
}

TEST_F(ScanLifecycleCommandsTest, StopDropsTheSessionAndARunningStateOnly) {
  const std::string waiting_id = add_material("대기.pdf", "pdf", "scan", 3);
  const std::string running_id = add_material("진행.pdf", "pdf", "scan", 3);
  const std::string plain_id = add_material("사진.jpg", "image", std::nullopt, 1);
  storage::ScanState waiting;
  waiting.step = storage::ScanStep::kWaiting;
  set_scan_state(waiting_id, waiting);
  // A default ScanState has the running step, so this is the one state that scan_stop should
  // clear.
  set_scan_state(running_id, storage::ScanState{});
  for (const std::string& id : {waiting_id, running_id, plain_id}) make_session(id);

  for (const std::string& id : {waiting_id, running_id, plain_id}) {
    SCOPED_TRACE(id);
    const storage::Material before = material(id);
    auto reply = call("scan_stop", {{"id", id}});
    ASSERT_TRUE(reply.ok()) << reply.json();
    const storage::Material after = material(id);
    // The revision rises by one even for the waiting and the plain material, whose scan state does
    // not change.
    EXPECT_EQ(after.meta.rev, before.meta.rev + 1);
    EXPECT_EQ(storage::material_json(after), testing::reply_value(reply));
    EXPECT_FALSE(has_session(id));
  }
  EXPECT_TRUE(material(waiting_id).scan_state);
  EXPECT_FALSE(material(running_id).scan_state);
  EXPECT_EQ(testing::reply_sentence(call("scan_stop", {{"id", "nope"}})), kMaterialMissing);
}

TEST_F(ScanLifecycleCommandsTest, StatusTellsKoreanTextAndHandwritingApart) {
  // Asks anew each time, so every change to the fixture below shows in the next answer.
  auto status = [&] { return testing::reply_value(call("scan_status", json::object())).dump(); };
  EXPECT_EQ(status(),
            R"({"ocr":true,"hand":false,"handNote":"손글씨 인식 모델이 없어요. 학생은 직접 골라 주세요."})");
  hand_ = true;
  EXPECT_EQ(status(), R"({"ocr":true,"hand":true})");
  // Without a Korean tag the engine does not count as able to read text, although it is still
  // there.
  engine_.tags = {"en"};
  EXPECT_EQ(status(), R"({"ocr":false,"hand":true})");
  hand_throws_ = true;
  // A check that throws gives false without failing the command. There is no handNote either: the
  // note is for a missing model, not for a check that broke.
  EXPECT_EQ(status(), R"({"ocr":false,"hand":false})");
}

// The program's own checks: Tesseract's Korean data where TESSDATA_PREFIX points.
TEST(ScanStatusCommandTest, KoreanTextNeedsTheKoreanDataOfTheEngine) {
  testing::TempDir empty;
  // Points at an empty folder, so a model installed on the machine cannot change the answer.
  testing::ScopedEnv no_model("MIREUDAM_HANDOCR", empty.path().string());
  testing::CommandHarness harness;
  {
    // Unsets the variable for this block only, so Tesseract falls back to its own data folder; the
    // machine must have the Korean data there for ocr to be true.
    testing::ScopedEnv debian("TESSDATA_PREFIX", std::nullopt);
    auto reply = harness.invoke("main", "scan_status", json::object());
    EXPECT_EQ(reply.json(),
              R"({"ocr":true,"hand":false,"handNote":"손글씨 인식 모델이 없어요. 학생은 직접 골라 주세요."})");
  }
  // The same harness now answers false, so the data folder has to be looked up at each call and
  // not remembered from the first.
  testing::ScopedEnv data("TESSDATA_PREFIX", empty.path().string());
  auto reply = harness.invoke("main", "scan_status", json::object());
  ASSERT_TRUE(reply.ok()) << reply.json();
  EXPECT_EQ(testing::reply_value(reply).at("ocr"), false);
}

// The program's own handwriting check: the model folder that MIREUDAM_HANDOCR names.
TEST(ScanStatusCommandTest, HandwritingNeedsTheModelFolder) {
  testing::HandocrFolder folder;
  testing::ScopedEnv model("MIREUDAM_HANDOCR", folder.path().string());
  testing::CommandHarness harness;
  auto status = [&] {
    auto reply = harness.invoke("main", "scan_status", json::object());
    EXPECT_TRUE(reply.ok()) << reply.json();
    return testing::reply_value(reply);
  };
  // The folder exists but is still empty: naming it is not enough.
  EXPECT_EQ(status().at("hand"), false);
  EXPECT_TRUE(status().contains("handNote"));
  folder.add_models();
  // The runtime library may be absent on a machine. That fails the test only where the library is
  // required; elsewhere the rest is skipped, after the checks on the empty folder have run.
  if (!folder.link_runtime()) {
    if (testing::onnxruntime_required()) FAIL() << "no ONNX Runtime library";
    GTEST_SKIP() << "no ONNX Runtime library";
  }
  // The harness was made before the models were added, so a result kept from the first check would
  // fail here.
  EXPECT_EQ(status().at("hand"), true);
  EXPECT_FALSE(status().contains("handNote"));
}

}  // namespace
}  // namespace mireudam::scan::test
