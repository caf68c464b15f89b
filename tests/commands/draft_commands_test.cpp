/*
 * Drives draft_save, draft_get, draft_list and draft_restore_version, and in a few tests the
 * domain functions for drafts. Students and classes are made through commands as well; store_as
 * alone writes to the store directly, to reach states such as final or deleted that draft_save
 * does not give. A typical test saves a draft, keeps the returned JSON and compares it with a
 * later reply, with the record file or with a freshly loaded store. A stored change raises rev by
 * one, and a refused one has to leave the record and its file as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "domain/draft_rules.h"
#include "domain/draft_workers.h"
#include "storage/record_files.h"

namespace mireudam::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using storage::DraftStatus;

constexpr const char* kRecordNotFound = "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
constexpr const char* kStudentNotFound = "학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
constexpr const char* kConflict =
    "다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요.";
constexpr const char* kFinalRefused = "확정은 「확정」 확인 창에서만 할 수 있습니다.";
constexpr const char* kSubjectPerClass =
    "「과목별 세부능력 및 특기사항」은(는) 반마다 따로 쓰는 항목입니다. 반(동아리)을 고른 화면에서 "
    "다시 저장하세요.";

class DraftCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    student_a_ = new_student("김하나", 1);
    student_b_ = new_student("박둘", 2);
  }
  // Each student a millisecond after the one before, so that their ids sort in that order.
  std::string new_student(const std::string& name, int no) {
    clock_.advance(std::chrono::milliseconds(1));
    json input = {{"name", name}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", no}};
    return ok("student_save", {{"input", input}}).at("id");
  }
  std::string new_class(std::vector<std::string> members) {
    json input = {{"name", "1반"},
                  {"kind", "homeroom"},
                  {"schoolYear", 2026},
                  {"grade", 1},
                  {"memberIds", members}};
    return ok("class_save", {{"input", input}}).at("id");
  }
  // Leaves out classId, status and expectedRev; a test that needs one of them adds it to the
  // returned object.
  json input(const std::string& student_id, std::string text, bool snapshot = false,
             std::string section = "behavior") {
    return {{"studentId", student_id},
            {"sectionKey", std::move(section)},
            {"text", std::move(text)},
            {"source", "manual"},
            {"snapshot", snapshot}};
  }
  ordered_json save(json given) { return ok("draft_save", {{"input", std::move(given)}}); }
  std::string save_refused(json given) {
    return refused("draft_save", {{"input", std::move(given)}});
  }
  // A null class id leaves classId out of the key, while "" is sent as it is, since the two name
  // different drafts. The reply is null when no draft has the key.
  ordered_json get(const std::string& student_id, json class_id = nullptr,
                   std::string section = "behavior") {
    json key = {{"studentId", student_id}, {"sectionKey", std::move(section)}};
    if (!class_id.is_null()) key["classId"] = class_id;
    return ok("draft_get", {{"key", key}});
  }
  ordered_json restore(const std::string& draft_id, const std::string& version_id) {
    return ok("draft_restore_version",
              {{"input", {{"draftId", draft_id}, {"versionId", version_id}}}});
  }
  // Stores the draft as the finalize gate or a delete would leave it.
  void store_as(const ordered_json& saved, std::optional<DraftStatus> status,
                bool deleted = false) {
    auto locked = harness_.store().write();
    // Only the id is read from saved. The rest comes from the store, so a reply that is several
    // revisions old can still be passed without undoing what was stored since.
    storage::Draft draft = locked->drafts.at(saved.at("id").get<std::string>());
    if (status) draft.status = *status;
    if (deleted) draft.meta.deleted_at = "2026-03-03T00:00:00.000Z";
    ASSERT_TRUE(storage::save_draft(locked.state(), std::move(draft), std::nullopt));
  }
  std::string file_of(const ordered_json& saved) {
    return file_text("drafts", saved.at("id").get<std::string>());
  }

  std::string student_a_;
  std::string student_b_;
};

// The rules apply in this order: a blank text gives empty whatever was stored, a stored done
// stays, a stored final stays only while the text is identical, and anything else is writing.
TEST(DraftStatusTest, DerivedStatusFollowsTheTextAndTheStoredStatus) {
  struct Case {
    const char* name;
    const char* text;
    DraftStatus status;
    const char* current;
    DraftStatus derived;
  };
  using enum DraftStatus;
  // The stored text is compared exactly, so a single trailing space is enough to take a draft from
  // final back to writing.
  const Case kCases[] = {
      {"spaces and line breaks are blank", " \n\t\u3000", kDone, "글", kEmpty},
      {"blank wins over final", "\u00A0", kFinal, "\u00A0", kEmpty},
      {"a byte-order mark is not blank", "\uFEFF", kEmpty, "", kWriting},
      {"done stays done", "다른 글", kDone, "글", kDone},
      {"final stays final with the same text", "글", kFinal, "글", kFinal},
      {"final with a changed text", "글 ", kFinal, "글", kWriting},
      {"a first text", "글", kEmpty, "", kWriting},
      {"writing stays writing", "글", kWriting, "글", kWriting},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(domain::derive_draft_status(c.text, c.status, c.current), c.derived);
  }
}

TEST_F(DraftCommandsTest, SaveStoresAGivenStatusOrDerivesOne) {
  const ordered_json blank = save(input(student_a_, " \n "));
  EXPECT_EQ(blank.at("status"), "empty");
  EXPECT_EQ(blank.at("current"), " \n ");
  EXPECT_EQ(blank.at("rev"), 1);
  EXPECT_EQ(ordered_json::parse(file_of(blank)), blank);

  json given = input(student_a_, "");
  given["status"] = "done";
  EXPECT_EQ(save(given).at("status"), "done");  // a given status is stored whatever the text
  EXPECT_EQ(save(input(student_a_, "새 글")).at("status"), "done");
  given = input(student_a_, "새 글");
  given["status"] = "writing";
  const ordered_json writing = save(given);
  EXPECT_EQ(writing.at("status"), "writing");

  store_as(writing, DraftStatus::kFinal);
  const std::string final_file = file_of(writing);
  given["status"] = "final";
  EXPECT_EQ(save_refused(given), kFinalRefused);  // also with the unchanged text
  EXPECT_EQ(file_of(writing), final_file);
  const ordered_json kept = save(input(student_a_, "새 글"));
  EXPECT_EQ(kept.at("status"), "final");
  // Revisions so far: four saves give 1 to 4, store_as makes 5, the refused save none, and this
  // one 6.
  EXPECT_EQ(kept.at("rev"), 6);
  EXPECT_EQ(save(input(student_a_, "새 글.")).at("status"), "writing");
  EXPECT_EQ(kept.at("id"), writing.at("id"));
}

TEST_F(DraftCommandsTest, TheClassIdIsPartOfTheKeyExactlyAsSent) {
  const json class_ids[] = {nullptr, "", "   "};
  std::set<std::string> ids;
  for (const json& class_id : class_ids) {
    // The dumped class id, null, "" or "   ", becomes part of the text, so the reads below show
    // which of the three drafts answered.
    json given = input(student_a_, "글 " + class_id.dump());
    if (!class_id.is_null()) given["classId"] = class_id;
    const ordered_json saved = save(given);
    EXPECT_EQ(saved.contains("classId"), !class_id.is_null());
    ids.insert(saved.at("id").get<std::string>());
  }
  EXPECT_EQ(ids.size(), 3u);
  for (const json& class_id : class_ids) {
    SCOPED_TRACE(class_id.dump());
    EXPECT_EQ(get(student_a_, class_id).at("current"), "글 " + class_id.dump());
  }
  // Two spaces match neither the empty id nor the one of three spaces: class ids are compared
  // without trimming.
  EXPECT_EQ(get(student_a_, "  "), nullptr);
  EXPECT_EQ(get(student_b_), nullptr);

  // A per-class section needs a class that is not blank; the class is not looked up.
  for (const json& class_id : class_ids) {
    json given = input(student_a_, "글", false, "subject_detail");
    if (!class_id.is_null()) given["classId"] = class_id;
    EXPECT_EQ(save_refused(given), kSubjectPerClass) << class_id;
  }
  json given = input(student_a_, "글", false, "subject_detail");
  given["classId"] = " no such class ";
  EXPECT_EQ(save(given).at("classId"), " no such class ");
  // Three behavior drafts and one subject_detail draft; the three refused saves left no file.
  EXPECT_EQ(files_in("drafts").size(), 4u);
}

TEST_F(DraftCommandsTest, TheRevisionIsCheckedOnlyForAStoredDraft) {
  json given = input(student_a_, "글", true);
  // No draft is stored yet, so the 7 is ignored and the new draft starts at 1. Sent again it is
  // compared with 1 and refused, while 1 matches and gives 2.
  given["expectedRev"] = 7;
  const ordered_json first = save(given);
  EXPECT_EQ(first.at("rev"), 1);
  const std::string before = file_of(first);
  EXPECT_EQ(save_refused(given), kConflict);
  EXPECT_EQ(file_of(first), before);
  given["expectedRev"] = 1;
  const ordered_json second = save(given);
  EXPECT_EQ(second.at("rev"), 2);

  // The restore has no revision to check and raises it like any save.
  const ordered_json restored = restore(first.at("id"), first.at("versions")[0].at("id"));
  EXPECT_EQ(restored.at("rev"), 3);
  // The restore has moved the draft from 2 to 3, so the 2 that the last save returned is now out
  // of date.
  given["expectedRev"] = 2;
  EXPECT_EQ(save_refused(given), kConflict);
}

TEST_F(DraftCommandsTest, FailedSavesWriteNothing) {
  // Student, section and status are all wrong at first and are put right one at a time, so each
  // sentence shows which check comes next. Moving a check in draft_save would change the expected
  // sentence.
  json given = input("nobody", "글");
  given["status"] = "final";
  given["sectionKey"] = "no_section";
  EXPECT_EQ(save_refused(given), kStudentNotFound);  // the student comes first
  given["studentId"] = student_a_;
  EXPECT_EQ(save_refused(given), "알 수 없는 학교생활기록부 항목입니다: no_section");
  given["sectionKey"] = "Behavior";
  EXPECT_EQ(save_refused(given), "알 수 없는 학교생활기록부 항목입니다: Behavior");
  given["sectionKey"] = "behavior";
  EXPECT_EQ(save_refused(given), kFinalRefused);
  ok("student_delete", {{"id", student_b_}});
  EXPECT_EQ(save_refused(input(student_b_, "글")), kStudentNotFound);

  using Files = platform::FaultInjectingFileSystem;
  // Until clear is called, creating a file fails as if the disk were full. The reply is kept in a
  // variable and the injection cleared before anything is checked.
  harness_.files().inject_failure(Files::Operation::kCreate, ENOSPC);
  const std::string sentence = save_refused(input(student_a_, "글", true));
  harness_.files().clear();
  EXPECT_EQ(sentence.rfind("저장하지 못했습니다(drafts/", 0), 0u) << sentence;
  // The failed save must not show in memory either, so the store may take the new draft over only
  // once the write has succeeded.
  EXPECT_EQ(get(student_a_), nullptr);
  EXPECT_TRUE(files_in("drafts").empty());

  const ordered_json saved = save(input(student_a_, "글", true));
  harness_.files().inject_failure(Files::Operation::kCreate, ENOSPC);
  const std::string restore_sentence = refused(
      "draft_restore_version",
      {{"input", {{"draftId", saved.at("id")}, {"versionId", saved.at("versions")[0].at("id")}}}});
  harness_.files().clear();
  EXPECT_EQ(restore_sentence.rfind("저장하지 못했습니다(drafts/", 0), 0u) << restore_sentence;
  // Equal as a whole: rev, current and the version list are those from before the failed restore.
  EXPECT_EQ(get(student_a_), saved);
}

TEST_F(DraftCommandsTest, ArgumentsOfTheWrongShapeAreRefusedBeforeTheBody) {
  struct Case {
    const char* name;
    const char* key;
    json value;
    const char* begins;
  };
  // In this table null means that the key is taken out, not that null is sent. 3.0 is refused
  // although it is a whole number, as a revision must be written as an integer.
  const Case kCases[] = {
      {"revision with a point", "expectedRev", 3.0, "invalid args `input` for command"},
      {"negative revision", "expectedRev", -1, "invalid args `input` for command"},
      {"capitalised status", "status", "Done", "invalid args `input` for command"},
      {"unknown source", "source", "teacher", "invalid args `input` for command"},
      {"snapshot missing", "snapshot", nullptr, "invalid args `input` for command"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    json given = input(student_a_, "글");
    if (c.value.is_null()) {
      given.erase(c.key);
    } else {
      given[c.key] = c.value;
    }
    EXPECT_EQ(save_refused(given).rfind(c.begins, 0), 0u);
  }
  EXPECT_EQ(refused("draft_save"), "command draft_save missing required key input");
  EXPECT_TRUE(files_in("drafts").empty());
}

TEST_F(DraftCommandsTest, IgnoredLintIdsAreCleanedOrKept) {
  json given = input(student_a_, "글");
  // Entries are trimmed, blank ones dropped and repeats kept once in first order, so four entries
  // become two.
  given["ignoredLintIds"] = {" rule-1", "rule-1", "", "rule-2 "};
  EXPECT_EQ(save(given).at("ignoredLintIds"), json({"rule-1", "rule-2"}));
  json again = input(student_a_, "글");
  EXPECT_EQ(save(again).at("ignoredLintIds"), json({"rule-1", "rule-2"}));  // absent: kept
  again["ignoredLintIds"] = nullptr;
  EXPECT_EQ(save(again).at("ignoredLintIds"), json({"rule-1", "rule-2"}));
  // An empty list and a list of blanks both clear the field, unlike an absent key or null. rule-1
  // is stored again in each round so that there is something to clear.
  for (const json& removed : {json::array(), json({" ", "\u3000"})}) {
    given["ignoredLintIds"] = {"rule-1"};
    save(given);
    given["ignoredLintIds"] = removed;
    EXPECT_FALSE(save(given).contains("ignoredLintIds")) << removed;
  }
}

TEST_F(DraftCommandsTest, SnapshotsAppendVersionsAndPlainSavesDoNot) {
  json given = input(student_a_, "같은 글", true);
  given["source"] = "ai";
  given["aiRequestId"] = "req-1";
  // An empty sentence list and a blank skeleton count as not given: neither key appears in the
  // stored version.
  given["sentences"] = json::array();
  given["skeleton"] = " \t";
  save(given);
  // The same text is saved twice and still gives two versions; the clock is moved so that their
  // times differ.
  clock_.advance(std::chrono::milliseconds(5));
  const ordered_json twice = save(given);
  ASSERT_EQ(twice.at("versions").size(), 2u);
  const ordered_json& version = twice.at("versions")[1];
  // Comparing dumps pins the key order and shows that no further key is present.
  EXPECT_EQ(version.dump(), ordered_json({{"id", version.at("id")},
                                          {"at", version.at("at")},
                                          {"text", "같은 글"},
                                          {"source", "ai"},
                                          {"aiRequestId", "req-1"}})
                                .dump());
  EXPECT_NE(twice.at("versions")[0].at("id"), version.at("id"));
  EXPECT_NE(twice.at("versions")[0].at("at"), version.at("at"));

  given["snapshot"] = false;
  given["text"] = "바뀐 글";
  given["skeleton"] = "s1";
  // Without a snapshot the new text goes into current and the version list stays, so skeleton s1
  // is not recorded there.
  const ordered_json plain = save(given);
  EXPECT_EQ(plain.at("versions"), twice.at("versions"));
  EXPECT_EQ(plain.at("current"), "바뀐 글");

  given["snapshot"] = true;
  given["skeleton"] = " s1 ";
  given["sentences"] = {{{"text", "바뀐 글"}, {"evidence", {"E1"}}, {"noteIds", {"N1"}}}};
  const ordered_json last = save(given).at("versions")[2];
  EXPECT_EQ(last.at("skeleton"), " s1 ");  // kept untrimmed
  EXPECT_EQ(json(last.at("sentences")), given["sentences"]);
}

TEST_F(DraftCommandsTest, TheWorkerKeepsTheExtrasByTheirRules) {
  domain::DraftSaveInput given;
  given.student_id = student_a_;
  given.section_key = "behavior";
  given.text = "글";
  given.source = storage::DraftVersionSource::kAi;
  given.snapshot = true;
  // The extras are cleaned field by field: thread and mode are trimmed, while a blank
  // short_reason, an empty ask and a target of 0 are stored as absent.
  domain::DraftVersionExtras extras;
  extras.thread = " 성실함의 흐름 ";
  extras.short_reason = "\u3000";
  extras.ask = std::vector<storage::DraftAsk>{};
  extras.mode = " draft ";
  extras.target = 0;
  auto first = domain::draft_save_with_extras(harness_.store(), given, extras);
  ASSERT_TRUE(first) << first.error();
  const storage::DraftVersion& version = first->versions.back();
  EXPECT_EQ(version.thread, std::optional<std::string>("성실함의 흐름"));
  EXPECT_FALSE(version.short_reason);
  EXPECT_FALSE(version.ask);
  EXPECT_EQ(version.mode, std::optional<std::string>("draft"));
  EXPECT_FALSE(version.target);

  extras.ask = std::vector<storage::DraftAsk>{{"언제였나요?", {}}};
  extras.target = 1500;
  auto second = domain::draft_save_with_extras(harness_.store(), given, extras);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->versions.back().ask, extras.ask);
  EXPECT_EQ(second->versions.back().target, std::optional<std::uint32_t>(1500));

  // Without a snapshot there is no new version to hold the extras, so the two versions stay.
  given.snapshot = false;
  auto plain = domain::draft_save_with_extras(harness_.store(), given, extras);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->versions.size(), 2u);
  auto found = domain::get_draft_by_key(harness_.store(), {student_a_, "behavior", std::nullopt});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, *plain);
  EXPECT_FALSE(domain::get_draft_by_key(harness_.store(), {student_a_, "behavior", ""}));

  // What a later start reads back, the extras included.
  auto reloaded = reload();
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(domain::get_draft_by_key(*reloaded, {student_a_, "behavior", std::nullopt}), *plain);
}

TEST_F(DraftCommandsTest, HistoryIsPrunedToFiftyOnSaveAndRestore) {
  ordered_json saved;
  // The 51 saves store 글 0 to 글 50; the limit of 50 drops 글 0, so the list starts at 글 1.
  for (int i = 0; i < 51; ++i) saved = save(input(student_a_, "글 " + std::to_string(i), true));
  ASSERT_EQ(saved.at("versions").size(), 50u);
  EXPECT_EQ(saved.at("versions")[0].at("text"), "글 1");
  // The oldest version is the one restored. Its copy becomes the 51st entry, and pruning then
  // removes the original, so the text has to be taken before the history is cut. The list now runs
  // from 글 2 to 글 50 with 글 1 at the end.
  const ordered_json restored = restore(saved.at("id"), saved.at("versions")[0].at("id"));
  ASSERT_EQ(restored.at("versions").size(), 50u);
  EXPECT_EQ(restored.at("versions")[0].at("text"), "글 2");
  EXPECT_EQ(restored.at("versions")[49].at("text"), "글 1");
  EXPECT_EQ(restored.at("current"), "글 1");
}

TEST_F(DraftCommandsTest, RestoreAppendsACopyOfTheVersion) {
  json given = input(student_a_, "처음 글", true);
  given["source"] = "ai";
  given["skeleton"] = "s1";
  const ordered_json first = save(given);
  const ordered_json second = save(input(student_a_, "나중 글", true));
  // Makes the draft final, so that the two restores below show both results: the newest version
  // has the current text and keeps final, the first one has another text and gives writing.
  store_as(second, DraftStatus::kFinal);

  const ordered_json& newest = second.at("versions")[1];
  clock_.advance(std::chrono::milliseconds(5));
  const ordered_json same = restore(second.at("id"), newest.at("id"));
  EXPECT_EQ(same.at("status"), "final");
  ASSERT_EQ(same.at("versions").size(), 3u);
  const ordered_json& copy = same.at("versions")[2];
  EXPECT_EQ(copy.at("text"), "나중 글");
  EXPECT_NE(copy.at("id"), newest.at("id"));
  EXPECT_NE(copy.at("at"), newest.at("at"));
  EXPECT_EQ(same.at("versions")[1], newest);

  // The copy lands at index 3, after the copy of the restore before, and keeps the source and
  // skeleton of the version it comes from.
  const ordered_json older = restore(second.at("id"), first.at("versions")[0].at("id"));
  EXPECT_EQ(older.at("status"), "writing");
  EXPECT_EQ(older.at("current"), "처음 글");
  EXPECT_EQ(older.at("versions")[3].at("source"), "ai");
  EXPECT_EQ(older.at("versions")[3].at("skeleton"), "s1");
  EXPECT_EQ(ordered_json::parse(file_of(older)), older);

  EXPECT_EQ(refused("draft_restore_version",
                    {{"input", {{"draftId", second.at("id")}, {"versionId", "nope"}}}}),
            "해당 버전을 찾을 수 없습니다.");
  EXPECT_EQ(refused("draft_restore_version",
                    {{"input", {{"draftId", "nope"}, {"versionId", newest.at("id")}}}}),
            kRecordNotFound);
  // Once deleted, the draft gets the same sentence as an id that was never stored.
  store_as(second, std::nullopt, true);
  EXPECT_EQ(refused("draft_restore_version",
                    {{"input", {{"draftId", second.at("id")}, {"versionId", newest.at("id")}}}}),
            kRecordNotFound);
}

TEST_F(DraftCommandsTest, ADeletedDraftIsNeverRevived) {
  const ordered_json gone = save(input(student_a_, "글", true));
  store_as(gone, std::nullopt, true);
  EXPECT_EQ(get(student_a_), nullptr);
  // A deleted draft no longer holds its key: the save makes a new record with its own id, rev 1
  // and no history.
  const ordered_json fresh = save(input(student_a_, "새 글"));
  EXPECT_NE(fresh.at("id"), gone.at("id"));
  EXPECT_EQ(fresh.at("rev"), 1);
  EXPECT_TRUE(fresh.at("versions").empty());
  EXPECT_EQ(get(student_a_), fresh);
}

TEST_F(DraftCommandsTest, ListTakesTheDraftsOfAStudentOrAClassInKeyOrder) {
  const std::string student_c = new_student("최셋", 3);
  const std::string homeroom = new_class({student_a_, student_b_});
  const std::string gone_class = new_class({student_c});
  ok("class_delete", {{"id", gone_class}});
  auto saved_id = [&](const std::string& student, const char* section, json class_id) {
    json given = input(student, "글", true, section);
    if (!class_id.is_null()) given["classId"] = class_id;
    return save(given).at("id").get<std::string>();
  };
  const std::string b_lower = saved_id(student_b_, "behavior", "a");
  const std::string b_upper = saved_id(student_b_, "behavior", "B");
  const std::string b_none = saved_id(student_b_, "behavior", nullptr);
  const std::string a_class = saved_id(student_a_, "subject_detail", homeroom);
  const std::string c_class = saved_id(student_c, "subject_detail", homeroom);  // not a member
  const std::string c_none = saved_id(student_c, "behavior", nullptr);
  const std::string c_gone = saved_id(student_c, "club", gone_class);
  const std::string b_career = saved_id(student_b_, "career", nullptr);
  ok("student_delete", {{"id", student_c}});  // its drafts stay listed

  auto listed = [&](json query) {
    std::vector<std::string> ids;
    for (const auto& summary : ok("draft_list", {{"query", std::move(query)}})) {
      ids.push_back(summary.at("id"));
    }
    return ids;
  };
  // The drafts of exactly that class id, and the class-less ones of its members.
  const std::vector<std::string> of_class = {a_class, b_none, b_career, c_class};
  // c_class is listed though its student is neither a member nor still live; c_none is not, as it
  // has no class id and student_c is no member.
  EXPECT_EQ(listed({{"classId", homeroom}}), of_class);
  // The query's sectionKey has no effect here: drafts of the other sections are still listed.
  EXPECT_EQ(listed({{"classId", homeroom}, {"sectionKey", "career"}}), of_class);
  // student_c was a member here, but a deleted class brings in no class-less drafts of its
  // members, only the drafts that carry its id.
  EXPECT_EQ(listed({{"classId", gone_class}}), std::vector<std::string>{c_gone});
  EXPECT_EQ(listed({{"classId", homeroom}, {"studentId", student_c}}),
            std::vector<std::string>{c_class});
  EXPECT_EQ(listed({{"studentId", student_c}}).size(), 3u);
  const std::vector<std::string> all = listed(json::object());
  EXPECT_EQ(all.size(), 8u);
  EXPECT_NE(std::find(all.begin(), all.end(), c_none), all.end());

  // By student, then section, then class: none first, then by bytes ("B" before "a").
  EXPECT_EQ(listed({{"studentId", student_b_}}),
            (std::vector<std::string>{b_none, b_upper, b_lower, b_career}));
  const ordered_json summaries = ok("draft_list", {{"query", {{"studentId", student_b_}}}});
  ASSERT_EQ(summaries.size(), 4u);
  // A summary is the full draft without versions and with versionCount at the end; comparing dumps
  // checks that key order as well.
  for (const auto& summary : summaries) {
    const json class_id =
        summary.contains("classId") ? json(summary.at("classId").get<std::string>()) : json();
    const ordered_json draft = get(student_b_, class_id, summary.at("sectionKey"));
    ordered_json expected = draft;
    expected.erase("versions");
    expected["versionCount"] = draft.at("versions").size();
    EXPECT_EQ(summary.dump(), expected.dump());
  }
}

}  // namespace
}  // namespace mireudam::commands::test
