/*
 * Covers the class commands from saving to deletion, looking at the answers, the refusal sentences
 * and the stored files. Inputs start from one small valid class that each test alters. The
 * revision runs through many of the checks: a successful save, level change or delete raises it by
 * one, and a refused call must leave the file as it was. Deletion keeps the file and marks it,
 * after which the commands treat the class as missing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "storage/record_files.h"
#include "storage/records/class_record.h"

namespace mireudam::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Two sentences for a missing class: get, save and level changes answer this one, while delete
// answers the general one about records below.
constexpr const char* kClassNotFound = "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
constexpr const char* kRecordNotFound = "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";

// Holds the required keys only. `id`, `ban`, `subject`, `activityNames` and `expectedRev` are
// optional, and tests add them as needed.
json class_input(std::vector<std::string> members = {}) {
  return {{"name", "1학년 1반"},
          {"kind", "homeroom"},
          {"schoolYear", 2026},
          {"grade", 1},
          {"memberIds", members}};
}

class ClassCommandsTest : public CommandTest {
 protected:
  ordered_json save(json input) { return ok("class_save", {{"input", std::move(input)}}); }
  std::string id_of(const ordered_json& record) { return record.at("id").get<std::string>(); }
};

TEST_F(ClassCommandsTest, SaveCleansTheInputAndTheFileReloadsInItsKeyOrder) {
  // s1 is listed twice; the first place counts, and the saved order is s1, s2.
  json input = class_input({"s1", "s2", "s1"});
  input["name"] = "  1학년 1반\u3000";
  // Trimming comes before the check for duplicates: " 축제 " and "축제" become one entry, and the
  // empty name is dropped.
  input["activityNames"] = {" 축제 ", "", "축제"};
  // A blank subject means no subject, so the key must be missing from the file.
  input["subject"] = " ";
  input["levels"] = {{"s1", "growth"}};  // not an input key: levels are set only one way
  const ordered_json saved = save(input);
  ASSERT_TRUE(saved.is_object());
  const std::string id = id_of(saved);

  EXPECT_EQ(saved.at("name"), "1학년 1반");
  EXPECT_EQ(saved.at("memberIds"), json({"s1", "s2"}));
  EXPECT_EQ(saved.at("activityNames"), json({"축제"}));
  EXPECT_EQ(saved.at("rev"), 1);
  // `subject` and `levels` do not appear: values that are not set are left out and not written as
  // null.
  EXPECT_EQ(
      file_keys("classes", id),
      (std::vector<std::string>{"id", "createdAt", "updatedAt", "rev", "updatedBy", "name", "kind",
                                "schoolYear", "grade", "memberIds", "activityNames"}));
  // The command result is the file's object without white space.
  EXPECT_EQ(ordered_json::parse(file_text("classes", id)), saved);

  // Loading again shows that the file alone is enough to rebuild the same record.
  auto store = reload();
  ASSERT_TRUE(store);
  auto reloaded = storage::get_class(*store, id);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(storage::class_json(*reloaded), saved);
  EXPECT_FALSE(reloaded->subject);
  EXPECT_TRUE(reloaded->levels.empty());
}

TEST_F(ClassCommandsTest, SaveReplacesEveryFieldAndPrunesLevelsForGood) {
  const std::string id = id_of(save(class_input({"s1", "s2"})));
  ok("class_levels_set", {{"classId", id}, {"studentIds", {"s1", "s2"}}, {"level", "growth"}});

  // s1 is no longer a member, so its level has to go while that of s2 stays. `activityNames` is
  // not sent either.
  json edited = class_input({"s2"});
  edited["id"] = id;
  edited["kind"] = "club";
  edited["schoolYear"] = 2025;
  edited["ban"] = 3;
  edited["subject"] = " 과학 ";
  ordered_json saved = save(edited);
  EXPECT_EQ(saved.at("kind"), "club");
  EXPECT_EQ(saved.at("schoolYear"), 2025);
  EXPECT_EQ(saved.at("ban"), 3);
  EXPECT_EQ(saved.at("subject"), "과학");
  EXPECT_EQ(saved.at("levels"), json({{"s2", "growth"}}));
  // The first save gave 1, the level change 2 and this save 3.
  EXPECT_EQ(saved.at("rev"), 3);

  // s1 joins again, which would bring its level back if the earlier save had merely hidden it.
  edited["memberIds"] = {"s1", "s2"};
  saved = save(edited);
  EXPECT_EQ(saved.at("levels"), json({{"s2", "growth"}}));  // s1's level does not come back

  edited["memberIds"] = json::array();
  saved = save(edited);
  // The member list is written even when empty, whereas empty levels and activity names lose their
  // keys.
  EXPECT_EQ(saved.at("memberIds"), json::array());
  EXPECT_FALSE(saved.contains("levels"));
  EXPECT_FALSE(saved.contains("activityNames"));
}

TEST_F(ClassCommandsTest, LevelsAreSetAllOrNothing) {
  const std::string id = id_of(save(class_input({"s1", "s2"})));
  ok("class_levels_set", {{"classId", id}, {"studentIds", {"s1"}}, {"level", "basic"}});
  // The whole text is kept, so even a changed revision or time would show after the refusals.
  const std::string before = file_text("classes", id);

  // s2 is a member and x is not. One stranger refuses the whole call, so s2 gets no level either.
  EXPECT_EQ(refused("class_levels_set",
                    {{"classId", id}, {"studentIds", {"s2", "x"}}, {"level", "outstanding"}}),
            "이 반 학생이 아닙니다.");
  // Ids are compared as given: " s1" with its space is not s1.
  EXPECT_EQ(refused("class_levels_set",
                    {{"classId", id}, {"studentIds", {" s1"}}, {"level", "outstanding"}}),
            "이 반 학생이 아닙니다.");
  EXPECT_EQ(file_text("classes", id), before);
  EXPECT_EQ(ok("class_get", {{"id", id}}).at("levels"), json({{"s1", "basic"}}));

  // Later ids replace earlier levels; keys come out in byte order.
  ordered_json saved =
      ok("class_levels_set",
         {{"classId", id}, {"studentIds", {"s2", "s1", "s1"}}, {"level", "strength"}});
  // The request named s2 first and s1 twice. Dumping the text shows the sorted order, and the
  // repeated id does no harm.
  EXPECT_EQ(saved.at("levels").dump(), R"({"s1":"strength","s2":"strength"})");

  // Without a level the listed members lose theirs.
  saved = ok("class_levels_set", {{"classId", id}, {"studentIds", {"s1"}}, {"level", nullptr}});
  // The null level removed the entry of s1, which was listed, and left s2 alone.
  EXPECT_EQ(saved.at("levels"), json({{"s2", "strength"}}));

  // An empty list still saves: only rev and updatedAt move.
  const ordered_json again =
      ok("class_levels_set", {{"classId", id}, {"studentIds", json::array()}});
  // `level` is left out here altogether, which is accepted just like null.
  EXPECT_EQ(again.at("rev"), saved.at("rev").get<int>() + 1);
  // Not strictly greater, because both saves may carry the same time.
  EXPECT_GE(again.at("updatedAt").get<std::string>(), saved.at("updatedAt").get<std::string>());
  EXPECT_EQ(again.at("levels"), saved.at("levels"));

  EXPECT_EQ(refused("class_levels_set", {{"classId", "none"}, {"studentIds", json::array()}}),
            kClassNotFound);
}

TEST_F(ClassCommandsTest, ListOrdersByYearGradeBanNameThenId) {
  struct Row {
    const char* name;
    int year;
    int grade;
    // Optional, because a class without a ban also has a place in the order: ahead of ban 1, as
    // rows 3 and 2 show.
    std::optional<int> ban;
  };
  // Saved out of order; expected order: index in kExpected.
  const Row kRows[] = {
      {"a", 2025, 1, std::nullopt},   // 0 -> last: older year
      {"b", 2026, 2, std::nullopt},   // 1
      {"b", 2026, 1, 1},              // 2
      {"b", 2026, 1, std::nullopt},   // 3
      {"ab", 2026, 1, std::nullopt},  // 4
      {"a", 2026, 1, std::nullopt},   // 5
      {"a", 2026, 1, std::nullopt},   // 6: the same as 5; by id
      {"B", 2026, 1, std::nullopt},   // 7: "B" < "a" in bytes
  };
  std::vector<std::string> ids;
  for (const Row& row : kRows) {
    json input = class_input();
    input["name"] = row.name;
    input["schoolYear"] = row.year;
    input["grade"] = row.grade;
    if (row.ban) input["ban"] = *row.ban;
    ids.push_back(id_of(save(input)));
  }
  // A ninth class, deleted at once. The exact comparison below fails if it is still listed.
  const std::string dead = id_of(save(class_input()));
  ok("class_delete", {{"id", dead}});

  std::vector<std::string> listed;
  for (const auto& record : ok("class_list")) listed.push_back(id_of(record));
  // Rows 5 and 6 are alike except for their ids, which are known only after saving, so the
  // expected order is worked out here. minmax returns references, and `ids` outlives them.
  const auto [first_tie, second_tie] = std::minmax(ids[5], ids[6]);
  // Years run from new to old and grades from low to high. Row 0 of 2025 is therefore last, and
  // row 1, in grade 2, stands just before it.
  EXPECT_EQ(listed, (std::vector<std::string>{ids[7], first_tie, second_tie, ids[4], ids[3], ids[2],
                                              ids[1], ids[0]}));
}

TEST_F(ClassCommandsTest, AnEmptyStoreListsNoClass) { EXPECT_EQ(ok("class_list"), json::array()); }

// The list asked for again shows every change made since the last time, whatever the change.
TEST_F(ClassCommandsTest, TheListAskedForAgainShowsTheLastChange) {
  EXPECT_EQ(ok("class_list"), json::array());
  const std::string id = id_of(save(class_input({"s1"})));
  EXPECT_EQ(ok("class_list").size(), 1u);
  // Two reads with no change in between have to agree.
  EXPECT_EQ(ok("class_list"), ok("class_list"));
  // This alters a class without changing how many there are, so the content of the list must be
  // renewed, not just its length.
  ok("class_levels_set", {{"classId", id}, {"studentIds", {"s1"}}, {"level", "basic"}});
  EXPECT_EQ(ok("class_list").at(0).at("levels"), json({{"s1", "basic"}}));
  ok("class_delete", {{"id", id}});
  EXPECT_EQ(ok("class_list"), json::array());
}

TEST_F(ClassCommandsTest, DeleteMarksTheRecordAndEveryCommandTreatsItAsGone) {
  json input = class_input({"s1"});
  const std::string id = id_of(save(input));
  ok("class_levels_set", {{"classId", id}, {"studentIds", {"s1"}}, {"level", "basic"}});
  EXPECT_EQ(ok("class_delete", {{"id", id}}), nullptr);

  const ordered_json file = ordered_json::parse(file_text("classes", id));
  std::vector<std::string> keys;
  for (const auto& item : file.items()) keys.push_back(item.key());
  // Guards the access to keys[5] on the next line.
  ASSERT_GE(keys.size(), 6u);
  // The mark follows the five common keys id, createdAt, updatedAt, rev and updatedBy.
  EXPECT_EQ(keys[5], "deletedAt");
  // Save, level change and delete count one each.
  EXPECT_EQ(file.at("rev"), 3);
  // The members and levels stay in the file; the mark alone makes the class count as gone.
  EXPECT_EQ(file.at("memberIds"), json({"s1"}));
  EXPECT_EQ(file.at("levels"), json({{"s1", "basic"}}));

  input["id"] = id;
  EXPECT_EQ(refused("class_get", {{"id", id}}), kClassNotFound);
  // Saving with the id of a deleted class neither revives it nor creates a new one.
  EXPECT_EQ(refused("class_save", {{"input", input}}), kClassNotFound);
  EXPECT_EQ(refused("class_levels_set", {{"classId", id}, {"studentIds", json::array()}}),
            kClassNotFound);
  // A second delete is refused in the same words as an id that never existed.
  EXPECT_EQ(refused("class_delete", {{"id", id}}), kRecordNotFound);
  EXPECT_EQ(refused("class_delete", {{"id", "01NOSUCHCLASS"}}), kRecordNotFound);
  EXPECT_EQ(ok("class_list"), json::array());
}

TEST_F(ClassCommandsTest, SaveChecksNameThenIdThenRevision) {
  const std::string id = id_of(save(class_input()));
  json input = class_input();
  struct Case {
    const char* name;
    json changes;
    const char* sentence;
  };
  // The first case is wrong in two ways, so its sentence shows that the name is checked before the
  // id. In the last, the stored revision is 1 and 7 does not match it.
  const Case kCases[] = {
      {"blank name before an unknown id",
       {{"name", " \t\u3000"}, {"id", "nobody"}},
       "반 이름을 입력해 주세요."},
      {"an empty id names no class", {{"id", ""}}, kClassNotFound},
      {"an unknown id", {{"id", "nobody"}}, kClassNotFound},
      {"a stale revision",
       {{"id", id}, {"expectedRev", 7}},
       "다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요."},
  };
  const std::string before = file_text("classes", id);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the valid input again, so changes do not pile up.
    json changed = input;
    changed.update(c.changes);
    EXPECT_EQ(refused("class_save", {{"input", changed}}), c.sentence);
  }
  EXPECT_EQ(file_text("classes", id), before);
  // Still one file: none of the refused saves fell back to creating a class.
  EXPECT_EQ(files_in("classes").size(), 1u);

  // A new class ignores expectedRev; the stored one accepts its own rev.
  json fresh = class_input();
  fresh["expectedRev"] = 7;
  EXPECT_EQ(save(fresh).at("rev"), 1);
  input["id"] = id;
  input["expectedRev"] = 1;
  // The expected revision 1 matches the stored one, and the save moves it to 2.
  EXPECT_EQ(save(input).at("rev"), 2);
  // Null switches the comparison off, so the save succeeds although the revision has moved on.
  input["expectedRev"] = nullptr;
  EXPECT_EQ(save(input).at("rev"), 3);
}

TEST_F(ClassCommandsTest, WrongShapesAreRefusedBeforeTheBody) {
  struct Case {
    const char* name;
    json changes;
    const char* reason;  // the reader's part of the sentence
  };
  // A year of 2026.0 is refused although it is a whole number, because it is written as a floating
  // point value. The grade 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit
  // number can hold.
  const Case kCases[] = {
      {"unknown kind", {{"kind", "Homeroom"}}, "unknown variant `Homeroom`"},
      {"kind with a payload", {{"kind", {{"subject", 1}}}}, "invalid type"},
      {"fractional year", {{"schoolYear", 2026.0}}, "invalid type: floating point `2026.0`"},
      {"negative grade", {{"grade", -1}}, "invalid value: integer `-1`"},
      {"grade too large", {{"grade", 4294967296}}, "invalid value: integer `4294967296`"},
      {"members as text", {{"memberIds", "s1"}}, "invalid type: string"},
      {"null activities", {{"activityNames", nullptr}}, "invalid type: null"},
      {"name missing", {{"name", nullptr}}, "invalid type: null"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    json input = class_input();
    // update() sets a key to null and does not remove it, so the last case is a wrong type. A key
    // that is really missing is tested below with erase.
    input.update(c.changes);
    const std::string sentence = refused("class_save", {{"input", input}});
    // The sentence starts with the argument and the command; the reason may stand anywhere after
    // that.
    EXPECT_EQ(sentence.rfind("invalid args `input` for command `class_save`: ", 0), 0u) << sentence;
    EXPECT_NE(sentence.find(c.reason), std::string::npos) << sentence;
  }
  json no_grade = class_input();
  no_grade.erase("grade");
  EXPECT_EQ(refused("class_save", {{"input", no_grade}}),
            "invalid args `input` for command `class_save`: missing field `grade`");
  // No class "c" exists, yet the complaint is about the level: arguments are read before the class
  // is looked up.
  EXPECT_EQ(refused("class_levels_set",
                    {{"classId", "c"}, {"studentIds", json::array()}, {"level", "Basic"}})
                .rfind("invalid args `level` for command `class_levels_set`", 0),
            0u);
  EXPECT_EQ(refused("class_save"), "command class_save missing required key input");
  // None of the refused saves may leave a file.
  EXPECT_TRUE(files_in("classes").empty());
}

TEST_F(ClassCommandsTest, TheQuickNoteWindowMayListClassesOnly) {
  EXPECT_TRUE(harness_.invoke("memo", "class_list").ok());
  // The input is valid and would be saved from the main window, so the refusal is down to the
  // calling window.
  EXPECT_FALSE(harness_.invoke("memo", "class_save", {{"input", class_input()}}).ok());
  EXPECT_TRUE(files_in("classes").empty());
}

}  // namespace
}  // namespace mireudam::commands::test
