// scan_confirm through the real dispatcher over a finished scan (its kept result written with the
// page store's writer): the batch pages made from the report, the choices, the marks and the
// class; the form kept or not; the session and the scan state afterwards; the refusals. Then the
// one snapshot a confirmation works on, with the body held between the batch and the session.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "scan/form/saved_forms.h"
#include "scan/review_fixture.h"
#include "scan/service/confirm_scan.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"

namespace mireudam::scan::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using storage::RelBox;
using storage::ScanBatchPage;
using storage::ScanChoice;
using storage::ScanPageMarks;
using Status = ScanGroupStatus;
using Operation = platform::FaultInjectingFileSystem::Operation;

// Three different boxes, so that an expected list of marks also shows their order.
const RelBox kA{0.1F, 0.1F, 0.2F, 0.2F};
const RelBox kB{0.5F, 0.5F, 0.3F, 0.3F};
const RelBox kC{0.2F, 0.6F, 0.1F, 0.1F};

// The form has no number box and one label; its id, form-1, is what a batch's formId is compared
// with.
storage::FormTemplate sample_form() {
  return storage::FormTemplate{
      "form-1", "학습지", {"이름"}, kA, std::nullopt, {}, "2026-12-18T01:00:00.000Z"};
}

// Four pages: group 0 (pages 1, 2) auto for s1, group 1 (page 3) to check for s2, group 2
// (page 4, unreadable) without an owner; kept pages 1 and 3 carry paint and stamps.
Kept four_pages() {
  Kept kept;
  kept.report.pages = 4;
  kept.report.groups = {group(0, {1, 2}, Status::kAuto, "s1"), group(1, {3}, Status::kCheck, "s2"),
                        group(2, {4}, Status::kNone)};
  kept.report.unreadable = {4};
  // The second argument is the painted count and the last the stamped students. Page 3 lists s3
  // before s2 on purpose: the batch is expected to give them sorted, as s2, s3.
  kept.pages = {kept_page(1, 2, 0, {"s1"}), kept_page(2, 0, 0, {}),
                kept_page(3, 1, 0, {"s3", "s2"}), kept_page(4, 0, 0, {})};
  kept.form = sample_form();
  return kept;
}

// Builds an expected batch page. The excluded flag is set only when true, because a page that is
// not excluded carries no such flag and the comparison covers it.
ScanBatchPage page(std::uint32_t n, std::optional<std::string> student, bool excluded,
                   std::uint32_t painted, std::vector<std::string> stamped = {},
                   std::vector<RelBox> marks = {}) {
  ScanBatchPage out;
  out.n = n;
  out.student_id = std::move(student);
  if (excluded) out.excluded = true;
  out.painted = painted;
  out.stamped = std::move(stamped);
  out.marks = std::move(marks);
  return out;
}

// Leaves out a missing student and a false exclusion, so a choice of {0} is sent as an index
// alone, which the command treats differently from no entry at all.
json choices_json(const std::vector<ScanChoice>& choices) {
  json list = json::array();
  for (const ScanChoice& choice : choices) {
    json entry = {{"index", choice.index}};
    if (choice.student_id) entry["studentId"] = *choice.student_id;
    if (choice.exclude) entry["exclude"] = true;
    list.push_back(entry);
  }
  return list;
}

json confirm(const std::string& id, const std::vector<ScanChoice>& groups, bool save_form = false,
             bool keep = false) {
  return {
      {"input",
       {{"id", id}, {"groups", choices_json(groups)}, {"saveForm", save_form}, {"keep", keep}}}};
}

class ScanConfirmCommandsTest : public ReviewTest {
 protected:
  fs::path data_dir() { return harness_->state().paths().data_dir; }
  // Reads the raw bytes, so that a rewrite with the same forms but another layout would still
  // show. A missing file reads as empty text.
  std::string forms_text() {
    std::ifstream in(data_dir() / "forms.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The lock on the registry ends with this helper, so the command that the test calls next can
  // take it.
  void make_session(const std::string& id) {
    auto guard = harness_->state().scan_sessions()->lock();
    ASSERT_TRUE(guard);
    guard->get_or_create(id);
  }
  bool has_session(const std::string& id) {
    auto guard = harness_->state().scan_sessions()->lock();
    return guard->find(id) != nullptr;
  }
};

TEST_F(ScanConfirmCommandsTest, TheBatchFollowsTheReportTheChoicesTheMarksAndTheClass) {
  // stored holds the choices already in the scan state, input the ones sent with the command; a
  // group takes its input entry first, then its stored one, then the report's student.
  struct Case {
    const char* name;
    std::vector<ScanChoice> stored;
    std::vector<ScanPageMarks> marks;
    std::vector<ScanChoice> input;
    std::vector<ScanBatchPage> expected;
  };
  // In the first case group 1 moves from s2 to the stored s3, while group 0 keeps s1. In the
  // second the bare entry for group 0 beats the stored s2 and leaves no student. In the third s9
  // is not in the class and is dropped, and the excluded page 3 keeps its student and paint. In
  // the last, page 1 counts 2 + 1 = 3 painted places, and page 4 counts 0 + 3 and is no longer
  // excluded.
  const Case kCases[] = {
      {"no input: the stored choices and the report's own students",
       {{1, "s3", false}},
       {},
       {},
       {page(1, "s1", false, 2, {"s1"}), page(2, "s1", false, 0),
        page(3, "s3", false, 1, {"s2", "s3"}), page(4, std::nullopt, true, 0)}},
      {"an entry with only an index: no student, no exclusion",
       {{0, "s2", false}},
       {},
       {{0}},
       {page(1, std::nullopt, false, 2, {"s1"}), page(2, std::nullopt, false, 0),
        page(3, "s2", false, 1, {"s2", "s3"}), page(4, std::nullopt, true, 0)}},
      {"a student outside the class, and a group left out",
       {},
       {},
       {{0, "s9", false}, {1, "s2", true}},
       {page(1, std::nullopt, false, 2, {"s1"}), page(2, std::nullopt, false, 0),
        page(3, "s2", true, 1, {"s2", "s3"}), page(4, std::nullopt, true, 0)}},
      {"an unreadable page with a mark goes, counting it; marks of two entries in order",
       {},
       {{4, {kA}}, {1, {kB}}, {4, {kC, kB}}},
       {{2, "s4", false}},
       {page(1, "s1", false, 3, {"s1"}, {kB}), page(2, "s1", false, 0),
        page(3, "s2", false, 1, {"s2", "s3"}), page(4, "s4", false, 3, {}, {kA, kC, kB})}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new finished scan for each case, because a confirmation without keep removes the scan
    // state and could not be repeated on the same material.
    const std::string id = finished_scan(four_pages());
    change_state(id, [&](storage::ScanState& state) {
      state.choices = c.stored;
      state.marks = c.marks;
    });
    const auto answer = ok("scan_confirm", confirm(id, c.input));
    const storage::Material saved = material(id);
    ASSERT_TRUE(saved.batch);
    EXPECT_EQ(saved.batch->pages, c.expected);
    // The batch names its form although saveForm was false: the id tells which form was used, not
    // that it is in forms.json.
    EXPECT_EQ(saved.batch->form_id, "form-1");
    EXPECT_EQ(answer, storage::material_json(saved));
  }

  // Pages written without what they lack.
  const std::string id = finished_scan(four_pages());
  const auto answer = ok("scan_confirm", confirm(id, {}));
  EXPECT_EQ(answer.at("batch").at("pages").at(1).dump(), R"({"n":2,"studentId":"s1","painted":0})");
  EXPECT_EQ(answer.at("batch").at("pages").at(3).dump(), R"({"n":4,"excluded":true,"painted":0})");

  // Without the class every page is without a student.
  remove_class_members();
  const std::string classless = finished_scan(four_pages());
  // The choice of s2 would stand with the full class; with no members it is dropped just like the
  // report's own students.
  ok("scan_confirm", confirm(classless, {{1, "s2", false}}));
  const storage::Material confirmed = material(classless);
  for (const ScanBatchPage& p : confirmed.batch->pages) EXPECT_FALSE(p.student_id) << p.n;
}

TEST_F(ScanConfirmCommandsTest, PagesComeOutByNumberAndAReportWithoutGroupsGivesNone) {
  Kept kept = four_pages();
  // Group 0 lists its pages backwards and page 1 is in both groups. The batch sorts by page
  // number, keeps both entries for page 1 in group order, and has nothing for pages 2 and 4, which
  // belong to no group.
  kept.report.groups = {group(0, {3, 1}, Status::kAuto, "s1"), group(1, {1}, Status::kAuto, "s2")};
  kept.report.unreadable = {};
  const std::string id = finished_scan(kept);
  ok("scan_confirm", confirm(id, {}));
  EXPECT_EQ(
      material(id).batch->pages,
      (std::vector<ScanBatchPage>{page(1, "s1", false, 2, {"s1"}), page(1, "s2", false, 2, {"s1"}),
                                  page(3, "s1", false, 1, {"s2", "s3"})}));

  kept.report.groups = {};
  // Fixes the time of confirmation, so the whole batch can be compared as text, confirmedAt
  // included.
  clock_.set(std::chrono::sys_days{std::chrono::year{2026} / 12 / 19} + std::chrono::hours{3});
  const auto answer = ok("scan_confirm", confirm(finished_scan(kept), {}));
  EXPECT_EQ(answer.at("batch").dump(),
            R"({"pages":[],"formId":"form-1","confirmedAt":"2026-12-19T03:00:00.000Z"})");
  // With no form in the kept result, formId is left out of the batch instead of being written as
  // null.
  kept.form.reset();
  EXPECT_EQ(ok("scan_confirm", confirm(finished_scan(kept), {})).at("batch").dump(),
            R"({"pages":[],"confirmedAt":"2026-12-19T03:00:00.000Z"})");
}

TEST_F(ScanConfirmCommandsTest, TheFormIsSavedOnlyWhenAskedAndNotSavedBefore) {
  // Puts another form in the file first, so the byte comparison has real content and the later
  // append has something to come after.
  ASSERT_TRUE(save_form(harness_->store(),
                        storage::FormTemplate{"other", "다른 양식", {}, {}, {}, {}, ""}));
  const std::string before = forms_text();

  // Saved before, or not asked for: forms.json stays byte for byte; formId is set all the same.
  Kept saved_before = four_pages();
  // This flag alone stops the write, even though the confirmation below asks for saving.
  saved_before.form_saved_before = true;
  EXPECT_EQ(
      ok("scan_confirm", confirm(finished_scan(saved_before), {}, true)).at("batch").at("formId"),
      "form-1");
  EXPECT_EQ(
      ok("scan_confirm", confirm(finished_scan(four_pages()), {}, false)).at("batch").at("formId"),
      "form-1");
  EXPECT_EQ(forms_text(), before);

  ok("scan_confirm", confirm(finished_scan(four_pages()), {}, true));
  const auto forms = load_forms(data_dir());
  ASSERT_EQ(forms.size(), 2U);
  // The new form goes after the one already there.
  EXPECT_EQ(forms[1], sample_form());

  // A damaged file goes to quarantine before the new form is written.
  std::ofstream(data_dir() / "forms.json", std::ios::binary) << "[] trailing";
  // The file starts with a valid empty array, but the text after it makes the whole file damaged.
  ok("scan_confirm", confirm(finished_scan(four_pages()), {}, true));
  std::ifstream moved(data_dir() / "_quarantine" / "forms" / "forms.json", std::ios::binary);
  std::stringstream moved_text;
  moved_text << moved.rdbuf();
  EXPECT_EQ(moved_text.str(), "[] trailing");
  // Only the new form is left: the two saved earlier were lost when the test overwrote the file,
  // and nothing is taken over from the damaged text.
  EXPECT_EQ(load_forms(data_dir()), std::vector<storage::FormTemplate>{sample_form()});

  // A failed write answers its sentence and changes neither the material nor the session.
  const std::string id = finished_scan(four_pages());
  make_session(id);
  const auto material_before = storage::material_json(material(id));
  // Every write fails from here on, yet the answer is the sentence about the form, so the form is
  // written before the material is touched.
  harness_->files().inject_failure(Operation::kWrite, ENOSPC,
                                   platform::FaultInjectingFileSystem::kEveryTime);
  // Only the start is compared, since the rest of the sentence carries the system's own error
  // text.
  EXPECT_TRUE(
      refused("scan_confirm", confirm(id, {}, true)).starts_with("양식을 저장하지 못했습니다: "));
  // Lifts the failure so that the checks below look at the store under normal conditions.
  harness_->files().clear();
  EXPECT_EQ(storage::material_json(material(id)), material_before);
  EXPECT_TRUE(has_session(id));
}

TEST_F(ScanConfirmCommandsTest, KeepDecidesWhetherTheReviewStaysOpen) {
  const std::string kept_open = finished_scan(four_pages());
  make_session(kept_open);
  auto answer = ok("scan_confirm", confirm(kept_open, {}, false, true));
  EXPECT_TRUE(answer.contains("scanState"));
  // keep saves the scan state, not the live session: the session goes in both cases.
  EXPECT_FALSE(has_session(kept_open));
  // Works because the state and the kept result are still there. The second confirmation replaces
  // the first batch, so page 1 changes from s1 to excluded without a student.
  ok("scan_confirm", confirm(kept_open, {{0, std::nullopt, true}}, false, true));
  EXPECT_EQ(material(kept_open).batch->pages.at(0), page(1, std::nullopt, true, 2, {"s1"}));

  const std::string closed = finished_scan(four_pages());
  make_session(closed);
  answer = ok("scan_confirm", confirm(closed, {}));
  EXPECT_FALSE(answer.contains("scanState"));
  EXPECT_FALSE(has_session(closed));
  // Without keep the scan state is gone, so the same material has no result left to confirm.
  EXPECT_EQ(refused("scan_confirm", confirm(closed, {})), kNoResult);
}

TEST_F(ScanConfirmCommandsTest, ARefusedConfirmationSavesNothing) {
  const std::string running = finished_scan(four_pages());
  // The kept result is complete here; the running step alone makes the command refuse it.
  change_state(running,
               [](storage::ScanState& state) { state.step = storage::ScanStep::kRunning; });
  // Its state says waiting, but no result was ever written for it, so the state alone is not
  // enough.
  const std::string no_store = add_material("사진.jpg", "image", "image", 1);
  set_scan_state(no_store, waiting_state());
  // Also has no kept result, yet it gets the sentence about page pictures: the kind of material is
  // checked before the result is looked for.
  const std::string pdf = add_material("문서.pdf", "pdf", std::nullopt, 1);
  set_scan_state(pdf, waiting_state());
  const std::pair<std::string, std::string_view> kCases[] = {{running, kNoResult},
                                                             {no_store, kNoResult},
                                                             {pdf, kNotPagePictures},
                                                             {"../x", kMaterialMissing}};
  for (const auto& [id, sentence] : kCases) {
    SCOPED_TRACE(id);
    // The last id names no material, and material() would throw on it, so null stands in for its
    // record.
    const auto before = id == "../x" ? json() : json(storage::material_json(material(id)));
    EXPECT_EQ(refused("scan_confirm", confirm(id, {}, true)), sentence);
    if (id != "../x") EXPECT_EQ(json(storage::material_json(material(id))), before);
  }
  // Every case asked for the form to be saved, so a refusal has to come before the form is
  // written.
  EXPECT_FALSE(fs::exists(data_dir() / "forms.json"));

  // A poisoned registry stops the confirmation before the material changes.
  const std::string id = finished_scan(four_pages());
  const auto before = storage::material_json(material(id));
  // The guard is destroyed while the exception passes through, which marks the registry as
  // poisoned; later locks on it fail. The harness belongs to this test alone, so no other test
  // meets the poisoned registry.
  try {
    auto guard = harness_->state().scan_sessions()->lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(refused("scan_confirm", confirm(id, {})), "작업이 멈췄습니다");
  EXPECT_EQ(storage::material_json(material(id)), before);
}

// A confirmation held between making its batch and removing the session, while `meanwhile`
// runs commands of its own.
class ScanConfirmSnapshotTest : public ScanConfirmCommandsTest {
 protected:
  // Calls confirm_scan directly, since the callback is not part of the command's input. The
  // callback runs commands that change the same store, so confirm_scan must not hold the store's
  // lock while it runs.
  Result<storage::Material> held(const std::string& id, bool keep,
                                 const std::function<void()>& meanwhile) {
    ScanConfirmInput input;
    input.id = id;
    input.keep = keep;
    return confirm_scan(harness_->store(), *harness_->state().scan_sessions(), input, meanwhile);
  }
  json mark(const std::string& id, std::uint32_t n, const RelBox& box) {
    return {{"input",
             {{"id", id},
              {"page", n},
              {"marks", json::array({box_json(box.x, box.y, box.w, box.h)})}}}};
  }
};

TEST_F(ScanConfirmSnapshotTest, AMarkLandingMeanwhileIsNeverDropped) {
  const std::string id = finished_scan(four_pages());
  // Page 4 is unreadable and would be excluded, but the mark makes it count. Closing the review
  // now would delete the mark together with the scan state, so the confirmation is refused.
  auto refused_confirm = held(id, false, [&] { ok("scan_mark", mark(id, 4, kA)); });
  ASSERT_FALSE(refused_confirm);
  EXPECT_EQ(refused_confirm.error(), "확인하는 사이에 가릴 곳이 더해졌어요. 다시 확인해 주세요.");
  EXPECT_FALSE(material(id).batch);
  EXPECT_EQ(material(id).scan_state->marks, (std::vector<ScanPageMarks>{{4, {kA}}}));
  // The repeated confirmation starts from the state with the mark: page 4 has 0 + 1 = 1 painted
  // place and is not excluded.
  ok("scan_confirm", confirm(id, {}));
  EXPECT_EQ(material(id).batch->pages.at(3), page(4, std::nullopt, false, 1, {}, {kA}));

  // Kept open: the batch of the snapshot is saved, the state keeps the later mark.
  const std::string open = finished_scan(four_pages());
  // With keep the state survives, so nothing is lost by saving the older batch: page 4 is still
  // excluded there, and another confirmation can take the mark in.
  auto saved = held(open, true, [&] { ok("scan_mark", mark(open, 4, kA)); });
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(material(open).batch->pages.at(3), page(4, std::nullopt, true, 0));
  EXPECT_EQ(material(open).scan_state->marks, (std::vector<ScanPageMarks>{{4, {kA}}}));
}

TEST_F(ScanConfirmSnapshotTest, ANewScanStartedMeanwhileIsLeftAlone) {
  const std::string id = finished_scan(four_pages());
  // Moves the clock on, so the new scan gets a start time five minutes after the finished one was
  // set up.
  clock_.advance(std::chrono::minutes(5));
  auto refused_confirm = held(id, false, [&] {
    ok("scan_start", {{"input", {{"id", id}, {"assign", {{"kind", "unknown"}}}}}});
  });
  ASSERT_FALSE(refused_confirm);
  // The answer is the same as for any running scan, since the result that was being confirmed no
  // longer belongs to the material's state.
  EXPECT_EQ(refused_confirm.error(), kNoResult);
  const storage::Material after = material(id);
  ASSERT_TRUE(after.scan_state);
  EXPECT_EQ(after.scan_state->step, storage::ScanStep::kRunning);
  EXPECT_FALSE(after.batch);
}

}  // namespace
}  // namespace mireudam::scan::test
