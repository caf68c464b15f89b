// scan_choose and scan_mark through the real dispatcher: the merge and sort of the choices and the
// recount of the doubted groups, the usable marks, where a mark goes (the live session's page
// entry and the scan state), and the refusals with nothing changed.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scan/review_fixture.h"
#include "scan/service/page_store.h"
#include "scan/session/scan_sessions.h"
#include "state/app_state.h"

namespace mireudam::scan::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using storage::RelBox;
using storage::ScanChoice;
using Status = ScanGroupStatus;

// Compared word for word when scan_mark has no usable box left, whether the list came empty or its
// one box was dropped.
constexpr std::string_view kNoMark = "가릴 곳을 끌어서 표시해 주세요.";

// A report whose groups have every status: three of them doubted.
Kept five_groups() {
  // The pending counts in the choices test rest on this set. Indexes 0, 1 and 2 (kCheck, kNone,
  // kUnmatched) are the doubted ones; 3 is matched to s1 and 4 is kNobody, so neither counts.
  // Changing a status here shifts those numbers.
  Kept kept;
  kept.report.pages = 5;
  kept.report.groups = {group(0, {1}, Status::kCheck), group(1, {2}, Status::kNone),
                        group(2, {3}, Status::kUnmatched), group(3, {4}, Status::kAuto, "s1"),
                        group(4, {5}, Status::kNobody)};
  return kept;
}

// A choice without a student leaves studentId out instead of sending null, while exclude is always
// written. So {{0}} in the table still goes out with exclude false; the array-form call sends an
// index and nothing else.
json choice_json(const ScanChoice& choice) {
  json out = {{"index", choice.index}, {"exclude", choice.exclude}};
  if (choice.student_id) out["studentId"] = *choice.student_id;
  return out;
}

// Builds the command inputs and reads back the two places a mark can land, the stored scan state
// and the session in memory. The session helpers hold the registry lock just for their own scope,
// so it is free again when the next command needs it.
class ScanReviewCommandsTest : public ReviewTest {
 protected:
  json choose(const std::string& id, const std::vector<ScanChoice>& choices) {
    // Starts as an array so that no choices become [] and not null, which a default json value
    // would give.
    json list = json::array();
    for (const ScanChoice& choice : choices) list.push_back(choice_json(choice));
    return {{"input", {{"id", id}, {"choices", list}}}};
  }
  static json mark(const std::string& id, std::uint32_t page, json boxes) {
    return {{"input", {{"id", id}, {"page", page}, {"marks", std::move(boxes)}}}};
  }
  // Needs a material that has a scan state. The stateless case compares the whole material
  // instead.
  std::vector<storage::ScanPageMarks> stored_marks(const std::string& id) {
    return material(id).scan_state->marks;
  }
  // Plants the page entry that scan_mark looks for, creating session and page when absent and
  // replacing marks already there. A failed ASSERT leaves this helper, not the calling test.
  void make_session_page(const std::string& id, std::uint32_t page, std::vector<RelBox> marks) {
    auto guard = harness_->state().scan_sessions()->lock();
    ASSERT_TRUE(guard);
    guard->get_or_create(id).pages[page].teacher_marks = std::move(marks);
  }
  // nullopt means no session or no entry for the page; an empty vector means the entry exists
  // without marks. It uses find and contains, so looking never creates what the test wants to see
  // missing.
  std::optional<std::vector<RelBox>> session_marks(const std::string& id, std::uint32_t page) {
    auto guard = harness_->state().scan_sessions()->lock();
    const ScanSession* session = guard->find(id);
    if (session == nullptr || !session->pages.contains(page)) return std::nullopt;
    return session->pages.at(page).teacher_marks;
  }
};

TEST_F(ScanReviewCommandsTest, ChoicesReplaceTheirIndexAreSortedAndTheDoubtedGroupsRecounted) {
  const ScanChoice with_s1{3, "s1", false};
  struct Case {
    const char* name;
    std::vector<ScanChoice> stored;
    std::vector<ScanChoice> input;
    std::vector<ScanChoice> expected;
    std::uint32_t pending;
  };
  // In the second case 3, 5 and 7 are answered, but none is a doubted index, so pending stays 3.
  // In the last, 0 and 1 are answered and 7 belongs to no group, so 3 - 2 leaves 1.
  const Case kCases[] = {
      {"no choices leave the three doubted groups", {}, {}, {}, 3},
      {"the input's 3 replaces the stored one, in index order",
       {with_s1, {7, "s2", false}},
       {{5, "s3", false}, {3, "s4", false}},
       {{3, "s4", false}, {5, "s3", false}, {7, "s2", false}},
       3},
      {"a choice with only an index answers its group", {}, {{0}}, {{0}}, 2},
      {"an index no group has is stored and counts nothing",
       {},
       {{9, "s1", false}, {1, std::nullopt, true}},
       {{1, std::nullopt, true}, {9, "s1", false}},
       2},
      {"of two inputs for one index the later stays",
       {},
       {{2, "s1", false}, {2, "s2", false}},
       {{2, "s2", false}},
       2},
      {"an empty input only sorts and recounts",
       {{7, "s2", false}, {0, "s1", false}, {1}},
       {},
       {{0, "s1", false}, {1}, {7, "s2", false}},
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string id = finished_scan(five_groups());
    change_state(id, [&](storage::ScanState& state) { state.choices = c.stored; });
    // Read after the stored choices are planted, so the + 1 below measures the command alone.
    const std::uint64_t rev = material(id).meta.rev;
    const auto answer = ok("scan_choose", choose(id, c.input));
    const storage::Material saved = material(id);
    EXPECT_EQ(saved.scan_state->choices, c.expected);
    EXPECT_EQ(saved.scan_state->pending, c.pending);
    EXPECT_EQ(saved.meta.rev, rev + 1);
    // The reply must show the material as it stands after the save, not as it was read before it.
    EXPECT_EQ(answer, storage::material_json(saved));
  }
  // The array form of the input.
  const std::string id = finished_scan(five_groups());
  // The values stand in field order, id and then choices. Index 1 is doubted, so pending falls
  // from 3 to 2.
  ok("scan_choose", {{"input", json::array({id, json::array({{{"index", 1}}})})}});
  EXPECT_EQ(material(id).scan_state->pending, 2U);
}

TEST_F(ScanReviewCommandsTest, AChoiceNeedsAWaitingScanWithItsKeptResultAndChangesNothingElse) {
  const std::string running = finished_scan(five_groups());
  change_state(running,
               [](storage::ScanState& state) { state.step = storage::ScanStep::kRunning; });
  const std::string removed = finished_scan(five_groups());
  // Deletes just the file with the kept result. The material and its waiting state remain, so the
  // refusal comes from the missing file.
  fs::remove(*material_page_store_path(harness_->state().paths().data_dir, material(removed)));
  const std::string no_state = finished_scan(five_groups());
  set_scan_state(no_state, std::nullopt);
  // Three different causes share one sentence: the scan is still running, its kept result is gone,
  // or it has no state.
  for (const std::string& id : {running, removed, no_state}) {
    SCOPED_TRACE(id);
    const auto before = storage::material_json(material(id));
    EXPECT_EQ(refused("scan_choose", choose(id, {{0, "s1", false}})), kNoResult);
    EXPECT_EQ(storage::material_json(material(id)), before);
  }
  // The text material gets a waiting state too, so it is refused for its kind and not for a
  // missing state.
  const std::string text = add_material("글.txt", "txt", std::nullopt, 1);
  set_scan_state(text, waiting_state());
  EXPECT_EQ(refused("scan_choose", choose(text, {})), kNotPagePictures);

  // The material is looked up before any path: a kept store planted where "../x" would lead
  // stays unread.
  const fs::path data = harness_->state().paths().data_dir;
  // The planted store is complete, with a readable report and a finished file. If the id were
  // turned into a path first, the answer could differ from the one for "nobody", which has no file
  // at all.
  auto writer = PageStoreWriter::open(harness_->files(), data / "x.pages");
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->add(0, kept_text(five_groups())));
  ASSERT_TRUE((*writer)->finish());
  for (std::string_view id : {"../x", "nobody"}) {
    SCOPED_TRACE(std::string(id));
    EXPECT_EQ(refused("scan_choose", choose(std::string(id), {})), kMaterialMissing);
  }
}

TEST_F(ScanReviewCommandsTest, OnlyUsableBoxesAreKeptInTheirOrder) {
  const json good_a = box_json(0.1F, 0.1F, 0.2F, 0.2F);
  // 0.5 + 0.5001 reaches 1.0001, just past the right edge. It is tolerated and stored as sent, not
  // cut back to 1, whereas 0.7 + 0.5 = 1.2 is dropped.
  const json edge = box_json(0.5F, 0.5F, 0.5001F, 0.2F);
  const json good_b = box_json(0.3F, 0.6F, 0.1F, 0.1F);
  struct Case {
    const char* name;
    json boxes;
    std::vector<RelBox> stored;  // empty: refused
  };
  // A width of exactly 0.005 is already too small. In the last case two of four boxes are
  // unusable, and the call still succeeds with the other two in the order sent.
  const Case kCases[] = {
      {"width exactly 0.005 alone", json::array({box_json(0.1F, 0.1F, 0.005F, 0.2F)}), {}},
      {"an empty list", json::array(), {}},
      {"x + w of 1.0001 is kept", json::array({edge}), {{0.5F, 0.5F, 0.5001F, 0.2F}}},
      {"a negative x and an x + w of 1.2 are dropped",
       json::array(
           {box_json(-0.1F, 0.1F, 0.2F, 0.2F), good_a, box_json(0.7F, 0.1F, 0.5F, 0.2F), good_b}),
       {{0.1F, 0.1F, 0.2F, 0.2F}, {0.3F, 0.6F, 0.1F, 0.1F}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string id = finished_scan(five_groups());
    // An empty entry is planted so that boxes reaching the session, or staying out of it, can be
    // seen.
    make_session_page(id, 2, {});
    const auto before = storage::material_json(material(id));
    if (c.stored.empty()) {
      EXPECT_EQ(refused("scan_mark", mark(id, 2, c.boxes)), kNoMark);
      EXPECT_EQ(storage::material_json(material(id)), before);
      // The entry is still there and still empty: a refused call adds nothing to the session
      // either.
      EXPECT_EQ(session_marks(id, 2), std::vector<RelBox>{});
      continue;
    }
    ok("scan_mark", mark(id, 2, c.boxes));
    EXPECT_EQ(stored_marks(id), (std::vector<storage::ScanPageMarks>{{2, c.stored}}));
    EXPECT_EQ(session_marks(id, 2), c.stored);
  }
}

TEST_F(ScanReviewCommandsTest, MarksGoToTheStateAndToTheSessionPageWhenItIsThere) {
  const RelBox a{0.1F, 0.1F, 0.2F, 0.2F};
  const RelBox b{0.4F, 0.4F, 0.2F, 0.2F};
  const auto boxes = [](const RelBox& box) {
    return json::array({box_json(box.x, box.y, box.w, box.h)});
  };

  // Twice on one page: two entries, both kept; the session's entry gets both after its own.
  const std::string id = finished_scan(five_groups());
  // Stands for a mark the page entry already holds; new boxes must be appended after it, not
  // replace it.
  const RelBox own{0.0F, 0.0F, 0.1F, 0.1F};
  make_session_page(id, 3, {own});
  ok("scan_mark", mark(id, 3, boxes(a)));
  ok("scan_mark", mark(id, 3, boxes(b)));
  EXPECT_EQ(stored_marks(id), (std::vector<storage::ScanPageMarks>{{3, {a}}, {3, {b}}}));
  EXPECT_EQ(session_marks(id, 3), (std::vector<RelBox>{own, a, b}));

  // Page 0 and a page beyond the scan are stored; the session's other pages are untouched.
  ok("scan_mark", mark(id, 0, boxes(a)));
  // The largest 32-bit page number is accepted, since scan_mark does not compare it with the five
  // pages of the report. One more is refused as malformed in the last test.
  ok("scan_mark", mark(id, 4294967295U, boxes(b)));
  EXPECT_EQ(stored_marks(id).size(), 4U);
  EXPECT_EQ(stored_marks(id)[3].page, 4294967295U);
  // The session exists, but scan_mark adds no entry for a page it does not hold.
  EXPECT_EQ(session_marks(id, 0), std::nullopt);
  EXPECT_EQ(session_marks(id, 3), (std::vector<RelBox>{own, a, b}));

  // After a restart (no session) only the state changes.
  const std::string restarted = finished_scan(five_groups());
  // No session page is made for this id, which is how the restart is imitated.
  ok("scan_mark", mark(restarted, 1, boxes(a)));
  EXPECT_EQ(stored_marks(restarted), (std::vector<storage::ScanPageMarks>{{1, {a}}}));
  EXPECT_EQ(session_marks(restarted, 1), std::nullopt);

  // While the scan runs, once the page was read, both get the boxes.
  const std::string running = finished_scan(five_groups());
  change_state(running,
               [](storage::ScanState& state) { state.step = storage::ScanStep::kRunning; });
  make_session_page(running, 1, {});
  // scan_mark accepts a running scan, unlike scan_choose, which refuses one with kNoResult.
  ok("scan_mark", mark(running, 1, boxes(a)));
  EXPECT_EQ(stored_marks(running), (std::vector<storage::ScanPageMarks>{{1, {a}}}));
  EXPECT_EQ(session_marks(running, 1), std::vector<RelBox>{a});

  // Without a state the kept-result sentence; the session keeps the boxes.
  const std::string stateless = finished_scan(five_groups());
  set_scan_state(stateless, std::nullopt);
  make_session_page(stateless, 1, {});
  const auto before = storage::material_json(material(stateless));
  EXPECT_EQ(refused("scan_mark", mark(stateless, 1, boxes(a))), kNoResult);
  EXPECT_EQ(storage::material_json(material(stateless)), before);
  // This refusal is not free of effects: the box has reached the session although nothing could be
  // stored.
  EXPECT_EQ(session_marks(stateless, 1), std::vector<RelBox>{a});

  EXPECT_EQ(refused("scan_mark", mark("nobody", 1, boxes(a))), kMaterialMissing);
}

TEST_F(ScanReviewCommandsTest, MalformedInputsAreRefusedBeforeTheBody) {
  const std::string id = finished_scan(five_groups());
  const auto before = storage::material_json(material(id));
  const json box = json::array({box_json(0.1F, 0.1F, 0.2F, 0.2F)});
  // The id exists in all of these, so the refusal comes from the shape of the input: a page of
  // 2^32, one above the 32-bit range, a missing field, a box with x alone, or a choice without its
  // index.
  const std::pair<const char*, json> kCalls[] = {
      {"scan_mark", {{"input", {{"id", id}, {"page", 4294967296ULL}, {"marks", box}}}}},
      {"scan_mark", {{"input", {{"id", id}, {"marks", box}}}}},
      {"scan_mark", {{"input", {{"id", id}, {"page", 1}, {"marks", {{{"x", 0.1}}}}}}}},
      {"scan_choose", {{"input", {{"id", id}}}}},
      {"scan_choose", {{"input", {{"id", id}, {"choices", {{{"studentId", "s1"}}}}}}}},
      {"scan_confirm", {{"input", {{"id", id}}}}},
  };
  for (const auto& [name, args] : kCalls) {
    SCOPED_TRACE(args.dump());
    // The prefix alone is compared; what follows it depends on the field at fault.
    EXPECT_TRUE(refused(name, args).starts_with("invalid args `input`"));
  }
  EXPECT_EQ(storage::material_json(material(id)), before);
}

}  // namespace
}  // namespace mireudam::scan::test
