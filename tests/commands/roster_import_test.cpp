/*
 * Imports class rosters through roster_import_rows and follows the effect on three things: the
 * counts and lists in the reply, the student files and the member list of the class. A row is
 * matched to a student by a key made of year, grade, class and number, and the tests go through
 * what happens when that key is new, repeated, already taken under another name or left by a
 * deleted student. Others cover class names that carry a year or grade, inputs refused before
 * anything is written, and a disk failure halfway through. The reading of class names is also
 * tested on its own, without commands.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "domain/roster_import.h"
#include "support/fault_injecting_file_system.h"

namespace mireudam::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The numbers are plain int so that a test can pass a negative one; a value past the int range has
// to be put into the JSON afterwards.
json row(int grade, int ban, int no, std::string name) {
  return {{"grade", grade}, {"ban", ban}, {"no", no}, {"name", std::move(name)}};
}

class RosterImportTest : public CommandTest {
 protected:
  // Members are taken as given: "kept-id" below belongs to no student.
  std::string new_class(const std::string& kind, json members = json::array()) {
    json input = {{"name", "1학년 3반"},
                  {"kind", kind},
                  {"schoolYear", 2026},
                  {"grade", 1},
                  {"memberIds", std::move(members)}};
    return ok("class_save", {{"input", input}}).at("id");
  }
  ordered_json import(const std::string& class_id, json rows, int school_year = 2026) {
    return ok("roster_import_rows",
              {{"input", {{"classId", class_id}, {"schoolYear", school_year}, {"rows", rows}}}});
  }
  std::vector<std::string> member_ids(const std::string& class_id) {
    return ok("class_get", {{"id", class_id}}).at("memberIds").get<std::vector<std::string>>();
  }
  static std::vector<std::string> ids_of(const ordered_json& result) {
    std::vector<std::string> ids;
    for (const auto& student : result.at("students")) ids.push_back(student.at("id"));
    return ids;
  }
  // ordered_json keeps members as they were written, so the result shows the order of the reply;
  // plain json would sort them by name.
  static std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
  }
};

TEST_F(RosterImportTest, RowsCreateSkipAndReportRepetitions) {
  const std::string homeroom = new_class("homeroom", {"kept-id"});
  // Of the eleven rows three create students, five are skipped for a blank name or a zero, and
  // three repeat an earlier key. Repeated rows are not counted as skipped, and each repeated key
  // is listed once, in the order the repetitions turn up: 3-5 before 3-1.
  const json rows = {
      row(1, 3, 1, "김하나"),   row(1, 3, 2, "  \u3000"),  // blank name
      row(0, 3, 2, "박둘"),                                // zero grade
      row(1, 0, 2, "박둘"),                                // zero class number
      row(1, 3, 0, "박둘"),                                // zero number, twice: never a repetition
      row(1, 3, 0, "박둘"),     row(1, 3, 5, " 최셋 "),
      row(1, 3, 5, "다른이름"),  // repeats 2026-1-3-5: ignored whatever its name
      row(1, 3, 1, "김하나"),    // repeats 2026-1-3-1
      row(1, 3, 5, "최셋"),     row(2, 1, 10, "이넷"),  // another grade and class: taken as well
  };
  const ordered_json result = import(homeroom, rows);
  EXPECT_EQ(keys_of(result), (std::vector<std::string>{"created", "updated", "renamed", "skipped",
                                                       "duplicateKeys", "students"}));
  EXPECT_EQ(result.at("created"), 3);
  EXPECT_EQ(result.at("updated"), 0);
  EXPECT_EQ(result.at("renamed"), 0);
  EXPECT_EQ(result.at("skipped"), 5);
  EXPECT_EQ(result.at("duplicateKeys"), json({"2026-1-3-5", "2026-1-3-1"}));
  ASSERT_EQ(result.at("students").size(), 3u);
  EXPECT_EQ(result.at("students")[1].at("name"), "최셋");
  EXPECT_EQ(result.at("students")[1].at("key"), "2026-1-3-5");
  EXPECT_EQ(result.at("students")[2].at("key"), "2026-2-1-10");
  EXPECT_EQ(result.at("students")[2].at("grade"), 2);

  // Members already in the class stay in front, and the imported students follow in row order.
  std::vector<std::string> expected{"kept-id"};
  for (const auto& id : ids_of(result)) expected.push_back(id);
  EXPECT_EQ(member_ids(homeroom), expected);

  // The same roster again: nothing created or renamed, every student listed, the class untouched.
  const std::string class_file = file_text("classes", homeroom);
  const ordered_json again = import(homeroom, rows);
  EXPECT_EQ(again.at("created"), 0);
  EXPECT_EQ(again.at("renamed"), 0);
  // The five unusable rows are skipped as before, and now the three unchanged students are counted
  // too.
  EXPECT_EQ(again.at("skipped"), 8);
  EXPECT_EQ(ids_of(again), ids_of(result));
  // Everyone is already a member, so the class file must keep its exact text.
  EXPECT_EQ(file_text("classes", homeroom), class_file);
  EXPECT_EQ(files_in("students").size(), 3u);
}

TEST_F(RosterImportTest, AChangedNameRenamesInAHomeroomAndConflictsElsewhere) {
  const std::string homeroom = new_class("homeroom");
  const std::string first =
      ids_of(import(homeroom, {row(1, 3, 1, "김하나"), row(1, 3, 2, "박둘")}))[0];

  for (const char* kind : {"subject", "club"}) {
    SCOPED_TRACE(kind);
    const std::string other = new_class(kind);
    const ordered_json result = import(other, {row(1, 3, 1, "김두리"), row(1, 3, 2, "박둘")});
    // Both rows count as skipped: one because the name conflicts, the other because nothing
    // changed. The conflicting student is neither listed nor added to the class and keeps the old
    // name.
    EXPECT_EQ(result.at("skipped"), 2);
    EXPECT_EQ(result.at("conflicts"), json({"2026-1-3-1"}));
    // The member exists only when there are conflicts, and then sits between duplicateKeys and
    // students.
    EXPECT_EQ(keys_of(result)[5], "conflicts");
    ASSERT_EQ(result.at("students").size(), 1u);  // only the unchanged student
    EXPECT_EQ(result.at("students")[0].at("name"), "박둘");
    EXPECT_EQ(member_ids(other).size(), 1u);
    EXPECT_EQ(ok("student_get", {{"id", first}}).at("name"), "김하나");
  }

  // In a homeroom the same change is a rename. The student keeps the id, the trimmed new name
  // replaces the old one, which moves to formerNames, and the revision goes from 1 to 2.
  const ordered_json renamed = import(homeroom, {row(1, 3, 1, " 김두리 ")});
  EXPECT_EQ(renamed.at("updated"), 1);
  EXPECT_EQ(renamed.at("renamed"), 1);
  EXPECT_EQ(renamed.at("skipped"), 0);
  EXPECT_FALSE(renamed.contains("conflicts"));
  const ordered_json student = renamed.at("students")[0];
  EXPECT_EQ(student.at("id"), first);
  EXPECT_EQ(student.at("name"), "김두리");
  EXPECT_EQ(student.at("formerNames"), json({"김하나"}));
  EXPECT_EQ(student.at("rev"), 2);
  EXPECT_EQ(ordered_json::parse(file_text("students", first)), student);
}

TEST_F(RosterImportTest, ADeletedStudentsKeyMakesANewStudent) {
  const std::string homeroom = new_class("homeroom");
  const std::string old_id = ids_of(import(homeroom, {row(1, 3, 1, "김하나")}))[0];
  ok("student_delete", {{"id", old_id}});
  const ordered_json result = import(homeroom, {row(1, 3, 1, "김하나")});
  EXPECT_EQ(result.at("created"), 1);
  const std::string new_id = ids_of(result)[0];
  EXPECT_NE(new_id, old_id);
  // Deleting a student leaves the id in the class, so the new student is added behind it instead
  // of taking its place.
  EXPECT_EQ(member_ids(homeroom), (std::vector<std::string>{old_id, new_id}));
}

TEST_F(RosterImportTest, TheInputYearGoesIntoKeysAndNewStudents) {
  const std::string homeroom = new_class("homeroom");
  // The class was made for 2026, so a key starting with 0 shows that the year comes from the input
  // and not from the class. Zero is accepted as a year, although it makes a row unusable as grade,
  // class or number.
  const ordered_json result = import(homeroom, {row(1, 3, 1, "김하나")}, 0);
  EXPECT_EQ(result.at("students")[0].at("key"), "0-1-3-1");
  EXPECT_EQ(result.at("students")[0].at("schoolYear"), 0);
}

// Class names as teachers write them: a school year is never a grade.
TEST(ClassPlaceTest, ReadsGradeAndClassFromAClassName) {
  struct Case {
    const char* name;
    domain::ClassPlace place;
    const char* refusal;  // nullptr: read
  };
  // A name without a place is still read successfully and gives an empty one; "3반" gives a class
  // but no grade. A year in front is dropped when it is the current one, so "2026 1-3" is grade 1,
  // class 3, while another school year or a grade above 3 is an error.
  const Case kCases[] = {
      {"2026학년도 1학년 3반", {1, 3}, nullptr},
      {"1-3", {1, 3}, nullptr},
      {"1학년 3반", {1, 3}, nullptr},
      {"3반", {std::nullopt, 3}, nullptr},
      {"2026 1-3", {1, 3}, nullptr},
      {"고1 3반", {1, 3}, nullptr},
      {"과학 동아리", {}, nullptr},
      {"4학년 2반", {}, "학년은 1~3 사이여야 합니다: 4학년"},
      {"2025학년도 1학년 3반",
       {},
       "2025학년도의 반은 가져올 수 없습니다. 지금 학년도는 2026학년도입니다."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The second argument is the current school year that a year in the name is measured against.
    auto place = domain::read_class_place(c.name, 2026);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(place) << place.error();
      EXPECT_EQ(*place, c.place);
    } else {
      ASSERT_FALSE(place);
      EXPECT_EQ(place.error(), c.refusal);
    }
  }
}

// The fault seen in use: a homeroom named with its school year, then a subject class whose row
// names the same student. Another year's class or a grade past 3 is refused before anything.
TEST_F(RosterImportTest, AClassNamedWithItsYearLinksTheSameStudents) {
  // The dump and parse turn the ordered reply into plain json for editing. The year is set here
  // because the expected refusal names 2026 as the current one.
  json settings = json::parse(ok("settings_get").dump());
  settings["profile"]["schoolYear"] = 2026;
  ok("settings_set", {{"next", settings}});
  // Every class gets the same valid year, grade and class number, so a refusal in the first two
  // cases below can only come from the name.
  auto class_named = [&](const std::string& name, const std::string& kind) {
    json input = {{"name", name}, {"kind", kind}, {"schoolYear", 2026},
                  {"grade", 1},   {"ban", 3},     {"memberIds", json::array()}};
    return ok("class_save", {{"input", input}}).at("id").get<std::string>();
  };
  const std::string homeroom = class_named("2026학년도 1학년 3반", "homeroom");
  const std::string student = ids_of(import(homeroom, {row(1, 3, 5, "정하준")}))[0];
  const std::string subject = class_named("수학 1-3", "subject");
  // The subject class is named differently, but the row leads to the same key, so the student is
  // linked and not created again.
  const ordered_json linked = import(subject, {row(1, 3, 5, "정하준")});
  EXPECT_EQ(linked.at("created"), 0);
  EXPECT_EQ(ids_of(linked), std::vector<std::string>{student});

  const std::string old_year = class_named("2025학년도 1학년 3반", "homeroom");
  const std::string no_grade = class_named("4학년 2반", "homeroom");
  struct Case {
    const char* name;
    std::string class_id;
    json rows;
    const char* refusal;
  };
  // In the last case the first row is valid and only the second is wrong. The student count still
  // has to stay at one, so all rows are checked before the first is written.
  const Case kCases[] = {
      {"another year",
       old_year,
       {row(1, 3, 6, "한결")},
       "2025학년도의 반은 가져올 수 없습니다. 지금 학년도는 2026학년도입니다."},
      {"grade in the name", no_grade, {row(1, 2, 6, "한결")}, "학년은 1~3 사이여야 합니다: 4학년"},
      {"year as a row's grade",
       homeroom,
       {row(1, 3, 6, "한결"), row(2026, 3, 7, "두리")},
       "학년은 1~3 사이여야 합니다: 2026학년"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        refused("roster_import_rows",
                {{"input", {{"classId", c.class_id}, {"schoolYear", 2026}, {"rows", c.rows}}}}),
        c.refusal);
    EXPECT_EQ(files_in("students").size(), 1u);
  }
}

TEST_F(RosterImportTest, NoRowsWriteNothingAndAnUnknownClassIsRefused) {
  const std::string homeroom = new_class("homeroom");
  const std::string class_file = file_text("classes", homeroom);
  // Comparing the dumped text fixes the member order too, and shows that conflicts is left out
  // when there are none.
  EXPECT_EQ(
      import(homeroom, json::array()).dump(),
      R"({"created":0,"updated":0,"renamed":0,"skipped":0,"duplicateKeys":[],"students":[]})");
  EXPECT_EQ(file_text("classes", homeroom), class_file);

  const json input = {
      {"classId", "nobody"}, {"schoolYear", 2026}, {"rows", {row(1, 3, 1, "김하나")}}};
  EXPECT_EQ(refused("roster_import_rows", {{"input", input}}),
            "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  ok("class_delete", {{"id", homeroom}});
  // The class is looked up even when there are no rows to import, so an empty roster does not hide
  // a deleted class.
  EXPECT_EQ(
      refused("roster_import_rows",
              {{"input", {{"classId", homeroom}, {"schoolYear", 2026}, {"rows", json::array()}}}}),
      "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  EXPECT_TRUE(files_in("students").empty());
}

TEST_F(RosterImportTest, WrongShapesAreRefusedBeforeTheBody) {
  const std::string homeroom = new_class("homeroom");
  struct Case {
    const char* name;
    json input;
    const char* reason;
  };
  const Case kCases[] = {
      {"year with a point",
       {{"classId", homeroom}, {"schoolYear", 2026.0}, {"rows", json::array()}},
       "invalid type: floating point `2026.0`"},
      {"negative grade",
       {{"classId", homeroom}, {"schoolYear", 2026}, {"rows", {row(-1, 3, 1, "a")}}},
       "invalid value: integer `-1`"},
      {"number too large",
       {{"classId", homeroom}, {"schoolYear", 2026}, {"rows", {row(1, 3, 1, "a")}}},
       nullptr},
      {"row without a name",
       {{"classId", homeroom},
        {"schoolYear", 2026},
        {"rows", {{{"grade", 1}, {"ban", 1}, {"no", 1}}}}},
       "missing field `name`"},
      {"rows missing", {{"classId", homeroom}, {"schoolYear", 2026}}, "missing field `rows`"},
  };
  // Copied because the case without a reason is completed inside the loop: row() takes an int, and
  // 4294967296, which is 2^32, does not fit in one.
  for (auto c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.reason == nullptr) {
      c.input["rows"][0]["no"] = 4294967296;
      c.reason = "invalid value: integer `4294967296`";
    }
    const std::string sentence = refused("roster_import_rows", {{"input", c.input}});
    EXPECT_EQ(sentence.rfind("invalid args `input` for command `roster_import_rows`: ", 0), 0u)
        << sentence;
    EXPECT_NE(sentence.find(c.reason), std::string::npos) << sentence;
  }
  EXPECT_TRUE(files_in("students").empty());
}

TEST_F(RosterImportTest, RowsMayBeArraysOfTheirValues) {
  const std::string homeroom = new_class("homeroom");
  // Values in an array row are read by position: grade, class, number, name.
  const ordered_json result = import(homeroom, json::parse(R"([[1,1,1,"김하늘"]])"));
  EXPECT_EQ(result.at("created"), 1);
  ASSERT_EQ(result.at("students").size(), 1u);
  EXPECT_EQ(result.at("students")[0].at("name"), "김하늘");
  EXPECT_EQ(result.at("students")[0].at("key"), "2026-1-1-1");
  EXPECT_EQ(member_ids(homeroom), ids_of(result));

  // Three values are one short, and the row is refused as a whole instead of being read without a
  // name. The single student file left is from the import above.
  EXPECT_EQ(refused("roster_import_rows",
                    {{"input",
                      {{"classId", homeroom}, {"schoolYear", 2026}, {"rows", {{1, 1, 1}}}}}}),
            "invalid args `input` for command `roster_import_rows`: invalid length 3, expected "
            "struct RosterRow with 4 elements");
  EXPECT_EQ(files_in("students").size(), 1u);
}

TEST_F(RosterImportTest, AFailedStudentWriteStopsTheImportAndARunAgainFinishesIt) {
  const std::string homeroom = new_class("homeroom");
  const std::string class_file = file_text("classes", homeroom);
  const json rows = {row(1, 3, 1, "김하나"), row(1, 3, 2, "박둘"), row(1, 3, 3, "최셋")};
  using Files = platform::FaultInjectingFileSystem;
  // Set up so that the first student's file is created and the second fails for lack of space.
  harness_.files().inject_failure(Files::Operation::kCreate, ENOSPC, 1, 1);
  const std::string sentence =
      refused("roster_import_rows",
              {{"input", {{"classId", homeroom}, {"schoolYear", 2026}, {"rows", rows}}}});
  harness_.files().clear();
  EXPECT_EQ(sentence.rfind("저장하지 못했습니다(students/", 0), 0u) << sentence;
  EXPECT_NE(sentence.find("(os error 28)"), std::string::npos) << sentence;
  // There is no rollback. The class is written only after the students, so it does not yet list
  // the one that was saved.
  EXPECT_EQ(files_in("students").size(), 1u);  // the first student stays saved
  EXPECT_EQ(file_text("classes", homeroom), class_file);

  // Running the same rows again is the way to recover: the saved student is found by key and
  // skipped, the other two are created, and all three enter the class in row order.
  const ordered_json result = import(homeroom, rows);
  EXPECT_EQ(result.at("created"), 2);
  EXPECT_EQ(result.at("skipped"), 1);
  EXPECT_EQ(member_ids(homeroom), ids_of(result));
  EXPECT_EQ(member_ids(homeroom).size(), 3u);
}

}  // namespace
}  // namespace mireudam::commands::test
