/*
 * Runs the student commands against a real folder of record files and compares replies with what
 * lies on disk. A save passes its input through a fixed row of checks, then writes one file per
 * student and moves the entry that maps the student's four numbers to its id. Several tests
 * therefore look at three things after a refusal: the sentence, the file's bytes and whether the
 * key is still held or free. Where the index or the order of a list has to come from the files
 * alone, the store is loaded again from the folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "dispatch/command_registry.h"
#include "domain/student_workers.h"
#include "json/json_write.h"
#include "storage/record_files.h"
#include "storage/records/student_record.h"

namespace mireudam::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Answered when a student is read, or saved under an id, and no live student has that id. Deleting
// in the same situation gives the record sentence below.
constexpr const char* kStudentNotFound = "학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
constexpr const char* kRecordNotFound = "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
constexpr const char* kRevisionConflict =
    "다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요.";

// Holds the required fields and nothing optional. The key is built from year, grade, ban and
// number, so with the default ban a student with number 15 gets "2026-1-3-15".
json student_input(std::string name, int no, int ban = 3) {
  return {{"name", std::move(name)}, {"schoolYear", 2026}, {"grade", 1}, {"ban", ban}, {"no", no}};
}

// Short forms of the fixture's `ok` and `refused` calls. Replies are kept as `ordered_json`, so a
// `dump()` shows the fields in the order in which they were sent.
class StudentCommandsTest : public CommandTest {
 protected:
  ordered_json save(json input) { return ok("student_save", {{"input", std::move(input)}}); }
  std::string save_refused(json input) {
    return refused("student_save", {{"input", std::move(input)}});
  }
  std::string new_student(std::string name, int no, int ban = 3) {
    return save(student_input(std::move(name), no, ban)).at("id").get<std::string>();
  }
  // Returns the ids alone, in reply order. The default argument is an object without `query`,
  // which asks for all live students.
  std::vector<std::string> listed(json args = json::object()) {
    std::vector<std::string> ids;
    for (const auto& s : ok("student_list", std::move(args))) ids.push_back(s.at("id"));
    return ids;
  }
};

TEST_F(StudentCommandsTest, ANewStudentIsWrittenWithItsKeyAndNothingElse) {
  json input = student_input("  김하나 ", 15);
  // There is no stored revision to compare with when a student is new, so this number has no
  // effect: the save succeeds with revision 1 and the field is not stored.
  input["expectedRev"] = 7;
  const ordered_json saved = save(input);
  const std::string id = saved.at("id");
  EXPECT_EQ(saved.at("key"), "2026-1-3-15");
  EXPECT_EQ(saved.at("name"), "김하나");
  EXPECT_EQ(saved.at("rev"), 1);
  // The order of the keys is part of the check, and optional fields that were not given must be
  // absent, not null.
  EXPECT_EQ(file_keys("students", id),
            (std::vector<std::string>{"id", "createdAt", "updatedAt", "rev", "updatedBy", "key",
                                      "name", "schoolYear", "grade", "ban", "no"}));
  EXPECT_EQ(ordered_json::parse(file_text("students", id)), saved);
  EXPECT_EQ(ok("student_get", {{"id", id}}), saved);
}

TEST_F(StudentCommandsTest, SaveAnswersTheFirstFailingCheck) {
  // Holds key 2026-1-3-2, the one the cases with number 2 run into.
  const std::string taken = new_student("박둘", 2);
  json four_keywords = {"a", "b", "c", "d"};
  struct Case {
    const char* name;
    json changes;
    std::string sentence;
  };
  // Most cases break several rules at once, and the sentence shows which check came first. The
  // order is name, keyword cap, zero numbers, id, key, link. Swapping two checks in the command
  // would change the answer of a case here.
  const Case kCases[] = {
      {"blank name first",
       {{"name", "  "}, {"keywords", four_keywords}, {"grade", 0}, {"id", "x"}},
       "학생 이름을 입력해 주세요."},
      {"keyword cap before zero numbers",
       {{"keywords", four_keywords}, {"grade", 0}, {"id", "x"}},
       "이 학생만의 키워드는 항목마다 3개까지 저장할 수 있습니다."},
      {"zero numbers before the id",
       {{"schoolYear", 0}, {"id", "x"}},
       "학년도·학년·반·번호는 1 이상이어야 합니다."},
      {"zero student number", {{"no", 0}}, "학년도·학년·반·번호는 1 이상이어야 합니다."},
      {"unknown id before the key", {{"id", "x"}, {"no", 2}}, kStudentNotFound},
      {"empty id", {{"id", ""}}, kStudentNotFound},
      {"taken key names the key",
       {{"no", 2}},
       "같은 학년도·학년·반·번호(2026-1-3-2)의 학생이 이미 있습니다."},
      {"key before the link",
       {{"no", 2}, {"previousStudentId", "nobody"}},
       "같은 학년도·학년·반·번호(2026-1-3-2)의 학생이 이미 있습니다."},
      {"dead link", {{"previousStudentId", " nobody "}}, "연결할 작년 학생을 찾을 수 없습니다."},
  };
  const std::string before = file_text("students", taken);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    json input = student_input("김하나", 1);
    // Overwrites just the fields named by the case. The base input, with number 1, is valid and
    // its key is free, so the refusal is due to the changes.
    input.update(c.changes);
    EXPECT_EQ(save_refused(input), c.sentence);
  }
  // The one file is that of `taken`: no refused save left a student behind.
  EXPECT_EQ(files_in("students").size(), 1u);
  EXPECT_EQ(file_text("students", taken), before);
}

TEST_F(StudentCommandsTest, OnlyALiveStudentHoldsItsKey) {
  const std::string first = new_student("김하나", 15);
  const std::string other = new_student("박둘", 16);

  // Saved again under its own key; moving onto another live key is refused.
  json edit = student_input("김하나", 15);
  edit["id"] = first;
  EXPECT_EQ(save(edit).at("rev"), 2);
  edit["no"] = 16;
  EXPECT_EQ(save_refused(edit), "같은 학년도·학년·반·번호(2026-1-3-16)의 학생이 이미 있습니다.");

  // Deleting frees the key, for a new student and for a change of numbers alike.
  EXPECT_EQ(ok("student_delete", {{"id", other}}), nullptr);
  // The same input that was refused a moment ago; the deletion is the sole difference.
  const ordered_json moved = save(edit);
  EXPECT_EQ(moved.at("key"), "2026-1-3-16");
  const std::string again = new_student("최셋", 15);  // the key first held before the move
  EXPECT_NE(again, first);

  EXPECT_EQ(refused("student_get", {{"id", other}}), kStudentNotFound);
  // Deleting twice is refused with the same sentence as an id that never existed.
  EXPECT_EQ(refused("student_delete", {{"id", other}}), kRecordNotFound);
  EXPECT_EQ(refused("student_delete", {{"id", "nobody"}}), kRecordNotFound);
  // Number 20 is free, so the deleted id must be the reason for the refusal: a save does not bring
  // a deleted student back.
  json revive = student_input("박둘", 20);
  revive["id"] = other;
  EXPECT_EQ(save_refused(revive), kStudentNotFound);

  // The same holds after a restart: the index is rebuilt from the live students.
  auto store = reload();
  ASSERT_TRUE(store);
  auto locked = store->read();
  // `other` held this key when it was deleted. If deleted records were indexed as well, the key
  // could lead to it instead of `first`.
  EXPECT_EQ(storage::student_id_by_key(locked->indexes, "2026-1-3-16"), first);
  EXPECT_EQ(storage::student_id_by_key(locked->indexes, "2026-1-3-15"), again);
}

TEST_F(StudentCommandsTest, RenamesKeepFormerNames) {
  json input = student_input("김하나", 1);
  input["id"] = new_student("김하나", 1);
  input["name"] = "김두리";
  save(input);
  // Going back to an earlier name takes that name off the list and puts the one just left on it,
  // so "김두리" alone remains.
  input["name"] = "김하나";
  ordered_json saved = save(input);
  EXPECT_EQ(saved.at("formerNames"), json({"김두리"}));
  // Once trimmed, this is the current name, so no former name is added. The save still counts: one
  // creation and three saves give revision 4.
  input["name"] = " 김하나\u3000";
  saved = save(input);
  EXPECT_EQ(saved.at("name"), "김하나");
  EXPECT_EQ(saved.at("formerNames"), json({"김두리"}));
  EXPECT_EQ(saved.at("rev"), 4);
}

TEST_F(StudentCommandsTest, KeywordsLinkAndInterviewAreKeptUnlessGiven) {
  const std::string last_year = new_student("김하나", 9, 1);
  json input = student_input("김하나", 1);
  // Five entries, three kept. " 성실 " repeats the first once trimmed, and "성실" with a section goes
  // too, as the same text without a section is already there. "리더십" stays twice: first for "club",
  // then without a section, a null `sectionKey` being the same as none.
  input["keywords"] = {"성실",
                       " 성실 ",
                       {{"text", "성실"}, {"sectionKey", "behavior"}},
                       {{"text", "리더십"}, {"sectionKey", "club"}, {"noteId", "n1"}},
                       {{"text", "리더십"}, {"sectionKey", nullptr}}};
  input["previousStudentId"] = " " + last_year + " ";
  // Session id and traits are trimmed; the empty trait and the repeat of "끈기" go.
  input["interview"] = {{"sessionId", " s-1 "}, {"traits", {"끈기", "", " 끈기"}}};
  ordered_json saved = save(input);
  EXPECT_EQ(
      saved.at("keywords").dump(),
      R"([{"text":"성실"},{"text":"리더십","noteId":"n1","sectionKey":"club"},{"text":"리더십"}])");
  EXPECT_EQ(saved.at("previousStudentId"), last_year);
  EXPECT_EQ(saved.at("interview").dump(), R"({"sessionId":"s-1","traits":["끈기"]})");

  // Left out (or null): what is stored stays.
  json edit = student_input("김하나", 1);
  edit["id"] = saved.at("id");
  // Null is tried on the keywords, while link and interview are missing from the input altogether;
  // both forms must keep the stored value.
  edit["keywords"] = nullptr;
  ordered_json kept = save(edit);
  EXPECT_EQ(kept.at("keywords"), saved.at("keywords"));
  EXPECT_EQ(kept.at("previousStudentId"), last_year);
  EXPECT_EQ(kept.at("interview"), saved.at("interview"));

  // Given: an empty list, a blank link, a blank session remove them.
  edit["keywords"] = json::array();
  edit["previousStudentId"] = "\u3000";
  // The traits given here do not save the interview: without a session id the whole object is
  // removed.
  edit["interview"] = {{"sessionId", " "}, {"traits", {"끈기"}}};
  const ordered_json cleared = save(edit);
  EXPECT_FALSE(cleared.contains("keywords"));
  EXPECT_FALSE(cleared.contains("previousStudentId"));
  EXPECT_FALSE(cleared.contains("interview"));

  // A fourth keyword of a section refuses the save and the stored ones stay.
  edit["keywords"] = {"a", "b", "c"};
  save(edit);
  const std::string before = file_text("students", edit.at("id").get<std::string>());
  edit["keywords"] = {"a", "b", "c", "d"};
  EXPECT_EQ(save_refused(edit), "이 학생만의 키워드는 항목마다 3개까지 저장할 수 있습니다.");
  EXPECT_EQ(file_text("students", edit.at("id").get<std::string>()), before);
}

TEST_F(StudentCommandsTest, TheLinkNeverNamesTheStudentItself) {
  const std::string gone = new_student("박둘", 2);
  ok("student_delete", {{"id", gone}});
  json input = student_input("김하나", 1);
  input["id"] = new_student("김하나", 1);
  // The student was created first, so the id is live and the refusal can only come from the link
  // to itself.
  input["previousStudentId"] = input["id"];
  EXPECT_EQ(save_refused(input), "자기 자신을 작년 학생으로 연결할 수 없습니다.");
  // A deleted student is no valid link target and gets the same sentence as an unknown id.
  input["previousStudentId"] = gone;
  EXPECT_EQ(save_refused(input), "연결할 작년 학생을 찾을 수 없습니다.");
}

TEST_F(StudentCommandsTest, AStaleRevisionChangesNoByte) {
  json input = student_input("김하나", 1);
  input["id"] = new_student("김하나", 1);
  // Two saves without `expectedRev`, which are not checked against the stored revision, bring it
  // from 1 to 3.
  save(input);
  save(input);
  const std::string before = file_text("students", input["id"].get<std::string>());
  // Revision 2 did exist but is no longer current. The changed name makes sure that a save wrongly
  // let through would show in the file's bytes.
  input["expectedRev"] = 2;
  input["name"] = "김두리";
  EXPECT_EQ(save_refused(input), kRevisionConflict);
  EXPECT_EQ(file_text("students", input["id"].get<std::string>()), before);
  input["expectedRev"] = 3;
  EXPECT_EQ(save(input).at("rev"), 4);
}

TEST_F(StudentCommandsTest, ListsOrderByNumbersAndClassListsKeepMemberOrder) {
  // Created out of order on purpose, so a list in order of creation could not match the expected
  // one.
  const std::string c = new_student("다", 5, 2);
  const std::string a = new_student("가", 1, 3);
  const std::string b = new_student("나", 1, 2);
  json other_year = student_input("라", 1, 1);
  other_year["schoolYear"] = 2025;
  const std::string d = save(other_year).at("id");
  const std::string gone = new_student("마", 9, 9);
  ok("student_delete", {{"id", gone}});

  const std::vector<std::string> all{d, b, c, a};  // 2025 first, then ban 2 (1, 5), then ban 3
  EXPECT_EQ(listed(), all);
  EXPECT_EQ(listed({{"query", nullptr}}), all);
  EXPECT_EQ(listed({{"query", json::object()}}), all);

  // A member listed twice, a deleted member and an id of no student.
  json klass = {{"name", "반"},
                {"kind", "homeroom"},
                {"schoolYear", 2026},
                {"grade", 1},
                {"memberIds", {a, "ghost", gone, c, a, b}}};
  const std::string class_id = ok("class_save", {{"input", klass}}).at("id");
  // Members with different numbers are sorted by them: ban 2 number 1, ban 2 number 5, then ban 3.
  // The repeated member appears once, the deleted and unknown ids are passed over, and `d`, who is
  // no member, is missing.
  EXPECT_EQ(listed({{"query", {{"classId", class_id}}}}), (std::vector<std::string>{b, c, a}));

  ok("class_delete", {{"id", class_id}});
  // A deleted class is refused like an unknown id, not answered with an empty list.
  EXPECT_EQ(refused("student_list", {{"query", {{"classId", class_id}}}}),
            "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  EXPECT_EQ(refused("student_list", {{"query", {{"classId", "nobody"}}}}),
            "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
}

TEST_F(StudentCommandsTest, EqualNumbersKeepMemberOrderOrIdOrder) {
  // Live students share all four numbers only in files written elsewhere (the key is stored,
  // not rebuilt), so the ties come from disk.
  const std::string meta =
      R"("createdAt":"2025-03-02T01:02:03.456Z","updatedAt":"2025-03-02T01:02:03.456Z",)"
      R"("rev":1,"updatedBy":"d")";
  for (const std::string id : {"S1", "S2", "S3"}) {
    write_text("students/" + id + ".json",
               R"({"id":")" + id + R"(",)" + meta + R"(,"key":"k)" + id +
                   R"(","name":"x","schoolYear":2026,"grade":1,"ban":1,"no":1})");
  }
  write_text("classes/C1.json", R"({"id":"C1",)" + meta +
                                    R"(,"name":"반","kind":"subject","schoolYear":2026,"grade":1,)"
                                    R"("memberIds":["S3","S1","S2"]})");
  auto store = reload();
  ASSERT_TRUE(store);
  auto ids = [&](std::optional<std::string> class_id) {
    std::vector<std::string> out;
    // Calls the worker directly to hand it the store just loaded from these files.
    auto students = domain::student_list_worker(*store, domain::StudentQuery{class_id});
    // A fatal assertion cannot be used in a lambda that returns a value, so the failure is noted
    // here and the `if` below keeps the error from being read as a list.
    EXPECT_TRUE(students) << students.error();
    if (students) {
      for (const auto& s : *students) out.push_back(s.meta.id);
    }
    return out;
  };
  EXPECT_EQ(ids(std::nullopt), (std::vector<std::string>{"S1", "S2", "S3"}));
  // "S3" leads because the class names it first; with equal numbers the member list decides, and
  // without a class the id does.
  EXPECT_EQ(ids("C1"), (std::vector<std::string>{"S3", "S1", "S2"}));
}

TEST_F(StudentCommandsTest, ListTextIsTheCompactFormOfTheCopiedStudents) {
  // The answer is written straight from the store's records; it must be the bytes the students'
  // objects give, texts that need escaping and every optional field included.
  const std::string a = new_student("가\"나\\다", 2);
  json full = student_input("탭\t줄\n끝\x01", 1);
  full["keywords"] = {"성실", {{"text", "탐구\x1f"}, {"noteId", "n1"}, {"sectionKey", "career"}}};
  full["previousStudentId"] = a;
  full["interview"] = {{"sessionId", "s1"}, {"traits", {"차분", "\U0001F600"}}};
  const std::string b = save(full).at("id");
  json renamed = student_input("새 이름", 1);
  renamed["id"] = b;
  save(renamed);  // the old name becomes a former name
  json bare = student_input("없음", 3);
  bare["interview"] = {{"sessionId", "s2"}, {"traits", json::array()}};
  save(bare);
  json klass = {{"name", "반"},
                {"kind", "homeroom"},
                {"schoolYear", 2026},
                {"grade", 1},
                {"memberIds", {a, b}}};
  const std::string class_id = ok("class_save", {{"input", klass}}).at("id");

  // The reference route: it turns copied student records into JSON objects, which are then written
  // as text.
  const auto objects = dispatch::json_list(storage::student_json);
  // Run once for the whole list and once for a class.
  for (const std::optional<std::string>& listed_class :
       {std::optional<std::string>(), std::optional<std::string>(class_id)}) {
    json args = json::object();
    if (listed_class) args["query"] = {{"classId", *listed_class}};
    const dispatch::CommandReply reply = harness_.invoke("main", "student_list", args);
    ASSERT_TRUE(reply.ok()) << reply.json();
    auto copied = domain::student_list_worker(harness_.store(), domain::StudentQuery{listed_class});
    ASSERT_TRUE(copied) << copied.error();
    // Bytes are compared, not parsed values, so field order and the form of each escape count too.
    // The leading `::` is needed because plain `json` means the nlohmann type here.
    EXPECT_EQ(reply.json(), ::mireudam::json::to_compact_text(objects(*copied)));
  }
}

TEST_F(StudentCommandsTest, AFailedWriteKeepsTheRecordAndItsKey) {
  const std::string id = new_student("김하나", 1);
  const std::string before = file_text("students", id);
  // Changes both name and number, so a half-finished save would show in the record or in the
  // index.
  json input = student_input("김두리", 2);
  input["id"] = id;
  harness_.files().inject_failure(platform::FaultInjectingFileSystem::Operation::kCreate, ENOSPC,
                                  platform::FaultInjectingFileSystem::kEveryTime);
  const std::string sentence = save_refused(input);
  // Must come before the saves further down, which have to reach the disk again.
  harness_.files().clear();
  // `rfind` with position 0 tests for a beginning; the system's own error text follows it.
  EXPECT_EQ(sentence.rfind("저장하지 못했습니다(students/" + id + "): ", 0), 0u) << sentence;
  EXPECT_EQ(file_text("students", id), before);
  const ordered_json stored = ok("student_get", {{"id", id}});
  EXPECT_EQ(stored.at("rev"), 1);
  EXPECT_EQ(stored.at("name"), "김하나");
  // The index did not move: the old key is still held, the new one still free.
  EXPECT_EQ(save_refused(student_input("박둘", 1)),
            "같은 학년도·학년·반·번호(2026-1-3-1)의 학생이 이미 있습니다.");
  // Succeeds only if the failed save did not leave key 2026-1-3-2 reserved.
  new_student("박둘", 2);
}

TEST_F(StudentCommandsTest, RacingSavesOfOneKeyLeaveOneStudent) {
  std::vector<std::future<dispatch::CommandReply>> replies;
  for (int i = 0; i < 8; ++i) {
    // `start` gives back a future without waiting for the reply, so the eight saves can overlap.
    // The names differ and the number is the same, so all of them want key 2026-1-3-7.
    replies.push_back(harness_.start("main", "student_save",
                                     {{"input", student_input("학생" + std::to_string(i), 7)}}));
  }
  int saved = 0;
  for (auto& reply : replies) {
    const dispatch::CommandReply answer = reply.get();
    if (answer.ok()) {
      ++saved;
    } else {
      EXPECT_EQ(testing::reply_sentence(answer),
                "같은 학년도·학년·반·번호(2026-1-3-7)의 학생이 이미 있습니다.");
    }
  }
  // Exactly one may win: looking up the key and claiming it have to be one step. If two saves
  // could both find it free, both would be written.
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(files_in("students").size(), 1u);
}

TEST_F(StudentCommandsTest, WrongShapesAreRefusedBeforeTheBody) {
  struct Case {
    const char* name;
    json changes;
    // A fragment that must occur somewhere in the sentence; its fixed beginning is checked apart
    // from it.
    const char* reason;
  };
  // 1e3 is a whole number in value, but its notation makes it a floating point number in JSON, so
  // it is refused just like 1.5.
  const Case kCases[] = {
      {"number keyword",
       {{"keywords", {1}}},
       "data did not match any variant of untagged enum KeywordRepr"},
      {"null keyword",
       {{"keywords", {nullptr}}},
       "data did not match any variant of untagged enum KeywordRepr"},
      {"keyword without text",
       {{"keywords", {{{"sectionKey", "club"}}}}},
       "data did not match any variant of untagged enum KeywordRepr"},
      {"keywords as text", {{"keywords", "성실"}}, "invalid type: string"},
      {"interview without traits", {{"interview", {{"sessionId", "s"}}}}, "missing field `traits`"},
      {"fractional number", {{"no", 1.5}}, "invalid type: floating point `1.5`"},
      {"exponent", {{"no", 1e3}}, "invalid type: floating point"},
      {"negative revision", {{"expectedRev", -1}}, "invalid value: integer `-1`"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    json input = student_input("김하나", 1);
    input.update(c.changes);
    const std::string sentence = save_refused(input);
    EXPECT_EQ(sentence.rfind("invalid args `input` for command `student_save`: ", 0), 0u)
        << sentence;
    EXPECT_NE(sentence.find(c.reason), std::string::npos) << sentence;
  }
  // The rest of each input was valid for a new student, so a shape error that slipped through
  // would have left a file here.
  EXPECT_TRUE(files_in("students").empty());
}

}  // namespace
}  // namespace mireudam::commands::test
