/*
 * Runs the note commands through the command layer and checks both the replies and the JSON files
 * that a save leaves. Every test starts with two students, builds its input from one small valid
 * note and changes only the members it is about. Saving is covered by stored form, order of
 * checks, revision and what an edit keeps or drops; listing by order and by the student or class
 * asked for. Two tests also reload the store, so that what was written to disk must give the same
 * answers as the running one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "domain/note_workers.h"

namespace mireudam::commands::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Refusals are compared with these as whole strings, so changing a word of a command's message
// breaks the tests that use it.
constexpr const char* kRecordNotFound = "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
constexpr const char* kStudentNotFound = "학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";

class NoteCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    student_a_ = new_student("김하나", 1);
    student_b_ = new_student("박둘", 2);
  }
  // Year, grade and ban are the same for every student, so callers must keep the numbers apart: 1
  // and 2 in SetUp, 3 for a later one.
  std::string new_student(const std::string& name, int no) {
    json input = {{"name", name}, {"schoolYear", 2026}, {"grade", 1}, {"ban", 1}, {"no", no}};
    return ok("student_save", {{"input", input}}).at("id");
  }
  // The tags array is part of the base input even though it is empty: a null there is refused as a
  // wrong shape.
  json note_input(const std::string& student_id, std::string date = "2026-03-02") {
    return {{"studentId", student_id}, {"date", std::move(date)}, {"domain", "행동"},
            {"activity", "청소"},      {"evidence", "먼저 나섬"}, {"tags", json::array()}};
  }
  ordered_json save(json input) { return ok("note_save", {{"input", std::move(input)}}); }
  // Keeps the order of the reply, so comparing the result with a vector checks the sorting as well
  // as the selection.
  std::vector<std::string> listed(json query) {
    std::vector<std::string> ids;
    for (const auto& note : ok("note_list", {{"query", std::move(query)}})) {
      ids.push_back(note.at("id"));
    }
    return ids;
  }

  std::string student_a_;
  std::string student_b_;
};

TEST_F(NoteCommandsTest, SaveStoresWhatTheMemberRulesSay) {
  struct Case {
    const char* name;
    json given;                       // members added to the input
    json stored;                      // members the saved note has, with these values
    std::vector<std::string> absent;  // members it must not have
  };
  // Three groups are mixed here: default values that are stored by leaving the member out, texts
  // and lists that are trimmed and cleaned, and the observation itself, which keeps its spaces. In
  // the tags case " a", "a", "" and "b " become "a" and "b": trimming comes before the removal of
  // blanks and repetitions, or " a" would survive next to "a".
  const Case kCases[] = {
      {"defaults are stored absent",
       {{"aiExcluded", false}, {"verified", "observed"}, {"sensitive", "none"}},
       json::object(),
       {"aiExcluded", "verified", "sensitive", "polarity", "sourceType"}},
      {"other values are kept",
       {{"aiExcluded", true},
        {"verified", "reported"},
        {"sensitive", "health"},
        {"polarity", "concern"},
        {"sourceType", "peer_eval"}},
       {{"aiExcluded", true},
        {"verified", "reported"},
        {"sensitive", "health"},
        {"polarity", "concern"},
        {"sourceType", "peer_eval"}},
       {}},
      {"a club word gives its key",
       {{"domain", " 동아리 "}},
       {{"domain", "동아리"}, {"sectionKeys", {"club"}}},
       {"classId"}},
      {"a subject note keys on the trimmed class",
       {{"domain", "교과"}, {"classId", " c1 "}},
       {{"classId", "c1"}, {"sectionKeys", {"subject:c1"}}},
       {}},
      {"a subject note without class has no key",
       {{"domain", "교과"}, {"classId", " "}},
       {{"sectionKeys", json::array()}},
       {"classId"}},
      {"an unknown word has no key",
       {{"domain", ""}},
       {{"domain", ""}, {"sectionKeys", json::array()}},
       {}},
      {"given keys stay as words",
       {{"sectionKeys", {"행동", " 행동", ""}}},
       {{"sectionKeys", {"행동"}}},
       {}},
      {"given empty keys stay present",
       {{"sectionKeys", json::array()}},
       {{"sectionKeys", json::array()}},
       {}},
      {"texts trimmed, lists cleaned",
       {{"tags", {" a", "a", "", "b "}},
        {"traitTags", {" "}},
        {"competencyTags", {"협력", "협력 "}},
        {"quote", " \"해볼게요\" "},
        {"artifact", "\u3000"},
        {"role", " 조장 "}},
       {{"tags", {"a", "b"}},
        {"competencyTags", {"협력"}},
        {"quote", "\"해볼게요\""},
        {"role", "조장"}},
       {"traitTags", "artifact"}},
      {"the observation is kept exactly",
       {{"activity", " 청소 "}, {"evidence", ""}, {"date", "2024-02-29"}},
       {{"activity", " 청소 "}, {"evidence", ""}, {"date", "2024-02-29"}},
       {}},
      {"a change keeps one empty side",
       {{"change", {{"before", ""}, {"after", " 나아짐 "}}}},
       {{"change", {{"before", ""}, {"after", "나아짐"}}}},
       {}},
      {"a blank change is dropped",
       {{"change", {{"before", " "}, {"after", "\t"}}}},
       json::object(),
       {"change"}},
      {"an interview needs both ids",
       {{"interview", {{"questionId", "q1"}, {"sessionId", " "}, {"answerIndex", 2}}}},
       json::object(),
       {"interview"}},
      {"an interview link is trimmed",
       {{"interview", {{"questionId", " q1"}, {"sessionId", "s1 "}, {"answerIndex", 2}}}},
       {{"interview", {{"questionId", "q1"}, {"sessionId", "s1"}, {"answerIndex", 2}}}},
       {}},
      {"metadata and unknown members are ignored",
       {{"rev", 9}, {"deletedAt", "2026-01-01T00:00:00.000Z"}, {"extra", 1}},
       {{"rev", 1}},
       {"deletedAt", "extra"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    json input = note_input(student_a_);
    // update replaces whole members without merging them, so a case can override the base as well
    // as add to it: an empty domain takes the place of the one from note_input. No case gives an
    // id, so each one creates its own note.
    input.update(c.given);
    const ordered_json saved = save(input);
    // value() throws on anything but an object, so a reply of another kind ends the test here with
    // a readable failure.
    ASSERT_TRUE(saved.is_object());
    for (const auto& [key, value] : c.stored.items()) {
      // A missing member falls back to null and shows up as a mismatch under its key, where at()
      // would throw. Converting to json drops the member order, so nested objects such as change
      // are compared by content alone.
      EXPECT_EQ(json(saved.value(key, ordered_json())), value) << key;
    }
    for (const std::string& key : c.absent) EXPECT_FALSE(saved.contains(key)) << key;
    // Unlike traitTags, which disappears when nothing is left of it, tags is written even when it
    // is empty.
    EXPECT_TRUE(saved.contains("tags"));
    // ordered_json compares objects in member order, so the file has to agree with the reply in
    // sequence as well as in values.
    EXPECT_EQ(ordered_json::parse(file_text("notes", saved.at("id").get<std::string>())), saved);
  }
}

TEST_F(NoteCommandsTest, TheDateIsCheckedFirst) {
  // Both the student and the date are wrong here, and the sentence about the date shows which
  // check runs first. The text has the right form, but February 2024 ends on the 29th, so the
  // calendar is checked too.
  json input = note_input("nobody", "2024-02-30");
  EXPECT_EQ(refused("note_save", {{"input", input}}), "날짜는 YYYY-MM-DD 형식이어야 합니다.");
  input["studentId"] = student_a_;
  // A real date with a space in front is refused, not trimmed, unlike classId or the tags.
  input["date"] = " 2024-02-29";
  EXPECT_EQ(refused("note_save", {{"input", input}}), "날짜는 YYYY-MM-DD 형식이어야 합니다.");
  EXPECT_TRUE(files_in("notes").empty());
}

TEST_F(NoteCommandsTest, SaveChecksTheStudentThenTheNote) {
  const std::string note = save(note_input(student_a_)).at("id");
  const std::string gone = save(note_input(student_a_)).at("id");
  EXPECT_EQ(ok("note_delete", {{"id", gone}}), nullptr);
  // Deleting is not repeatable: the second call gets the same refusal as an id that never existed.
  EXPECT_EQ(refused("note_delete", {{"id", gone}}), kRecordNotFound);
  EXPECT_EQ(refused("note_delete", {{"id", "nobody"}}), kRecordNotFound);

  json input = note_input(student_a_);
  // The student is valid in this loop, so only the id can cause the refusal. An empty id counts as
  // an unknown note, not as a request for a new one.
  for (const json& id : {json(""), json(gone), json("nobody")}) {
    input["id"] = id;
    EXPECT_EQ(refused("note_save", {{"input", input}}), kRecordNotFound) << id;
  }
  input["id"] = note;
  input["studentId"] = "nobody";
  EXPECT_EQ(refused("note_save", {{"input", input}}), kStudentNotFound);
  // A deleted student is refused with the same sentence as an unknown one, even though the note
  // being edited is still live.
  ok("student_delete", {{"id", student_b_}});
  input["studentId"] = student_b_;
  EXPECT_EQ(refused("note_save", {{"input", input}}), kStudentNotFound);

  const std::string before = file_text("notes", note);
  input["studentId"] = student_a_;
  // The note is at revision 1, so 4 does not match. The file text is read beforehand to show that
  // the refused save changed nothing; with the matching revision the same input goes through and
  // gives revision 2.
  input["expectedRev"] = 4;
  EXPECT_EQ(refused("note_save", {{"input", input}}),
            "다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요.");
  EXPECT_EQ(file_text("notes", note), before);
  input["expectedRev"] = 1;
  EXPECT_EQ(save(input).at("rev"), 2);

  json fresh = note_input(student_a_);
  // A null id means a new note, the same as no id. The expected revision 7 has nothing to be
  // compared with then, and the note starts at 1.
  fresh["id"] = nullptr;
  fresh["expectedRev"] = 7;
  EXPECT_EQ(save(fresh).at("rev"), 1);
}

TEST_F(NoteCommandsTest, ASaveRebuildsTheNoteAndMovesItBetweenStudents) {
  json input = note_input(student_a_);
  input["interview"] = {{"questionId", "q1"}, {"sessionId", "s1"}};
  input["quote"] = "제가 할게요";
  const std::string id = save(input).at("id");

  // The edit is built from scratch without interview and quote. A save replaces the note instead
  // of patching it, so both must be gone afterwards.
  json edit = note_input(student_b_);
  edit["id"] = id;
  const ordered_json saved = save(edit);
  EXPECT_FALSE(saved.contains("interview"));
  EXPECT_FALSE(saved.contains("quote"));

  EXPECT_EQ(listed({{"studentId", student_b_}}), std::vector<std::string>{id});
  // The move has to take the note out of the old student's list too, or it would appear under
  // both.
  EXPECT_TRUE(listed({{"studentId", student_a_}}).empty());

  // After a restart the index is built from the files the same way.
  auto store = reload();
  ASSERT_TRUE(store);
  // Calls the worker directly because the reloaded store has to be handed in; the second member of
  // the query stays empty, so only the student selects.
  auto of = [&](const std::string& student) {
    return domain::note_list_worker(*store, domain::NoteQuery{student, std::nullopt}).size();
  };
  EXPECT_EQ(of(student_b_), 1u);
  EXPECT_EQ(of(student_a_), 0u);
}

// A note the teacher withheld from the AI stays withheld through an edit that does not mention
// it (a page or a tool that sends only the text); only an explicit value changes the flags.
TEST_F(NoteCommandsTest, AnEditKeepsThePrivacyFlagsItLeavesOut) {
  struct Case {
    const char* name;
    json given;  // the flag members of the edit
    json kept;   // the flag members the saved note has
  };
  const json kFlags = {{"aiExcluded", true}, {"sensitive", "health"}};
  // Null counts as left out, while false and "none" are explicit values that clear a flag. In the
  // last case aiExcluded is sent as false and disappears, and sensitive, which is not mentioned,
  // stays at health.
  const Case kCases[] = {
      {"left out", json::object(), kFlags},
      {"null", {{"aiExcluded", nullptr}, {"sensitive", nullptr}}, kFlags},
      {"cleared", {{"aiExcluded", false}, {"sensitive", "none"}}, json::object()},
      {"one cleared", {{"aiExcluded", false}}, {{"sensitive", "health"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    json input = note_input(student_a_);
    input.update(kFlags);
    const std::string id = save(input).at("id");
    json edit = note_input(student_a_);
    edit["id"] = id;
    edit["activity"] = "고친 활동";
    edit.update(c.given);
    const ordered_json saved = save(edit);
    EXPECT_EQ(saved.at("activity"), "고친 활동");
    for (const char* flag : {"aiExcluded", "sensitive"}) {
      // A cleared flag is stored by its absence, so the check is that the member is gone, not that
      // it holds false or "none".
      if (c.kept.contains(flag)) {
        ASSERT_TRUE(saved.contains(flag)) << flag;
        EXPECT_EQ(saved.at(flag), c.kept.at(flag)) << flag;
      } else {
        EXPECT_FALSE(saved.contains(flag)) << flag;
      }
    }
  }
  // The reloaded store reads the same flags from the file.
  json input = note_input(student_b_);
  // The loop saved its notes under the other student, so this student's list holds exactly one
  // note after the reload.
  input.update(kFlags);
  json edit = note_input(student_b_);
  edit["id"] = save(input).at("id");
  save(edit);
  auto store = reload();
  ASSERT_TRUE(store);
  const auto notes = domain::note_list_worker(*store, domain::NoteQuery{student_b_, std::nullopt});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].fields.ai_excluded, true);
  EXPECT_EQ(notes[0].fields.sensitive, storage::NoteSensitivity::kHealth);
}

TEST_F(NoteCommandsTest, ListsAreNewestFirstForAStudentAClassOrEveryone) {
  auto note_at = [&](const std::string& student, const std::string& date,
                     std::optional<std::string> class_id = std::nullopt) {
    // Gives every note its own creation time, which decides between notes of the same date: of the
    // two from 2026-03-05 for one student, the later save comes first.
    clock_.advance(std::chrono::seconds(1));
    json input = note_input(student, date);
    if (class_id) input["classId"] = *class_id;
    return save(input).at("id").get<std::string>();
  };
  // The note carries a class id that is not the class made below, yet it is expected in that
  // class's list: a class selects by its members, not by the classId of the notes.
  const std::string a_old = note_at(student_a_, "2026-03-01", "other-class");
  const std::string b_new = note_at(student_b_, "2026-03-05");
  const std::string a_new_first = note_at(student_a_, "2026-03-05");
  const std::string a_new_later = note_at(student_a_, "2026-03-05");
  // This has the newest date of all, so it would head the lists if deleted notes were not left
  // out.
  const std::string a_dead = note_at(student_a_, "2026-04-01");
  ok("note_delete", {{"id", a_dead}});
  const std::string c = new_student("최셋", 3);
  const std::string c_note = note_at(c, "2026-03-03");
  ok("student_delete", {{"id", c}});

  EXPECT_EQ(listed({{"studentId", student_a_}}),
            (std::vector<std::string>{a_new_later, a_new_first, a_old}));
  // The student wins over the class.
  EXPECT_EQ(listed({{"studentId", student_a_}, {"classId", "nobody"}}).size(), 3u);
  // Every live note, deleted students' included.
  EXPECT_EQ(listed(json::object()),
            (std::vector<std::string>{a_new_later, a_new_first, b_new, c_note, a_old}));

  // Members are out of order, one is unknown and one is repeated. The list must still hold each
  // note once, sorted across students and not grouped by member.
  json klass = {{"name", "반"},
                {"kind", "subject"},
                {"schoolYear", 2026},
                {"grade", 1},
                {"memberIds", {student_b_, student_a_, "ghost", student_b_}}};
  const std::string class_id = ok("class_save", {{"input", klass}}).at("id");
  EXPECT_EQ(listed({{"classId", class_id}}),
            (std::vector<std::string>{a_new_later, a_new_first, b_new, a_old}));
  ok("class_delete", {{"id", class_id}});
  // A deleted or unknown class or student gives an empty list, not a refusal, and does not fall
  // back to listing everyone.
  EXPECT_TRUE(listed({{"classId", class_id}}).empty());
  EXPECT_TRUE(listed({{"classId", "nobody"}}).empty());
  EXPECT_TRUE(listed({{"studentId", "nobody"}}).empty());
}

TEST_F(NoteCommandsTest, NotesOfOneMomentKeepTheirCandidateOrder) {
  // The clock stands still: equal dates and equal createdAt, so id order decides.
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(save(note_input(student_a_)).at("id"));
  // Ties end in ascending id order although dates and times sort newest first. The list of one
  // student and the list of everyone must break them in the same way.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(listed({{"studentId", student_a_}}), ids);
  EXPECT_EQ(listed(json::object()), ids);
}

TEST_F(NoteCommandsTest, WrongShapesAreRefusedBeforeTheBody) {
  struct Case {
    const char* name;
    json changes;
    const char* reason;
  };
  // The reasons are fragments of the full sentence. 1.0 is refused although it is a whole number,
  // since its JSON type is floating point, and 4294967296 is 2^32, one more than an unsigned
  // 32-bit integer can hold.
  const Case kCases[] = {
      {"negative revision", {{"expectedRev", -1}}, "invalid value: integer `-1`"},
      {"fractional revision", {{"expectedRev", 1.0}}, "invalid type: floating point `1.0`"},
      {"flag as text", {{"aiExcluded", "true"}}, "invalid type: string \"true\""},
      {"capitalised polarity", {{"polarity", "Positive"}}, "unknown variant `Positive`"},
      {"tags missing", {{"tags", nullptr}}, "invalid type: null"},
      {"change without after", {{"change", {{"before", "a"}}}}, "missing field `after`"},
      {"answer index too large",
       {{"interview", {{"questionId", "q"}, {"sessionId", "s"}, {"answerIndex", 4294967296}}}},
       "invalid value: integer `4294967296`"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    json input = note_input(student_a_);
    input.update(c.changes);
    const std::string sentence = refused("note_save", {{"input", input}});
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(sentence.rfind("invalid args `input` for command `note_save`: ", 0), 0u) << sentence;
    EXPECT_NE(sentence.find(c.reason), std::string::npos) << sentence;
  }
  // Leaving out the whole argument is reported in a different sentence from a wrong shape inside
  // it.
  EXPECT_EQ(refused("note_list"), "command note_list missing required key query");
  EXPECT_TRUE(files_in("notes").empty());
}

TEST_F(NoteCommandsTest, TheQuickNoteWindowMaySaveANote) {
  const dispatch::CommandReply reply =
      harness_.invoke("memo", "note_save", {{"input", note_input(student_a_)}});
  EXPECT_TRUE(reply.ok()) << reply.json();
  EXPECT_TRUE(harness_.invoke("memo", "student_list").ok());
  // The same empty query is accepted in the listing tests, so it is the calling window that makes
  // the difference: it may save a note and read the students, but not read notes back.
  EXPECT_FALSE(harness_.invoke("memo", "note_list", {{"query", json::object()}}).ok());
}

}  // namespace
}  // namespace mireudam::commands::test
