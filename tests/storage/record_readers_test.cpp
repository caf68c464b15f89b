/*
 * Checks the readers and writers of class, student, note, chat and material records on JSON text.
 * A typical test joins shared metadata with a record's own members, reads the result, and compares
 * fields, an exact error message or the text written back. Refusals run as tables through one
 * helper. Reading accepts more forms than writing produces: strings or arrays may stand for some
 * objects, and unknown keys are dropped, so written text can differ from what was read.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "storage/records/chat_record.h"
#include "storage/records/class_record.h"
#include "storage/records/material_record.h"
#include "storage/records/note_record.h"
#include "storage/records/student_record.h"
#include "json/json_write.h"

namespace mireudam::storage {
namespace {

// Bare members without braces, in the order the writers put them, because some tests compare
// written text with text built from this constant.
constexpr const char* kMeta =
    R"("id":"A1","createdAt":"2025-03-02T01:02:03.456Z","updatedAt":"2025-03-02T01:02:03.456Z","rev":3,"updatedBy":"dev")";

// own must hold at least one member and must not start with a comma, or the joined text is no
// longer valid JSON.
std::string with_meta(const std::string& own) { return "{" + std::string(kMeta) + "," + own + "}"; }

struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;  // ReadError::message
};

// A template because each reader returns a different record type; the helper needs only a result
// that tests as false and an error with a message.
template <class Read>
void expect_errors(Read read, const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read(c.text);
    // Stops at the first text that reads after all, since there is no error to look at then; the
    // rows after it are not run.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
}

// A complete set of required members, so a case can append just the part under test, starting with
// a comma.
constexpr const char* kClassOwn =
    R"("name":"1반","kind":"homeroom","schoolYear":2026,"grade":1,"memberIds":["S1"])";

TEST(ClassRecordTest, ReadsOptionalKeysAndLevelForms) {
  // kind is given as an object whose single key names the variant, which reads like the plain
  // string. Null for ban or subject counts as absent. "Name" and "extra" are unknown keys and are
  // ignored; as key names are case-sensitive, "Name" is no second "name".
  auto read = read_class_record(with_meta(
      R"("name":"1반","kind":{"subject":null},"schoolYear":2026,"grade":2,"ban":null,"subject":null,)"
      R"("memberIds":[],"levels":{"S2":"basic","S1":{"growth":null},"S2":"strength"},"Name":"x","extra":[1,2])"));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->kind, ClassKind::kSubject);
  EXPECT_FALSE(read->ban);
  EXPECT_FALSE(read->subject);
  EXPECT_TRUE(read->activity_names.empty());
  EXPECT_EQ(read->levels.at("S1"), ClassLevel::kGrowth);
  EXPECT_EQ(read->levels.at("S2"), ClassLevel::kStrength);  // the later one stays
  EXPECT_EQ(read->meta.rev, 3u);
}

TEST(ClassRecordTest, RefusesWhatTheFormDoesNotAllow) {
  // Null is refused for activityNames although ban and subject accept it. A repeated record field
  // is an error, unlike a repeated student inside levels. The row without a name lacks the
  // metadata too, which fixes that the record's own fields are reported first.
  expect_errors(
      read_class_record,
      {
          {"member ids missing", with_meta(R"("name":"a","kind":"club","schoolYear":1,"grade":1)"),
           "missing field `memberIds`"},
          {"name missing reported before the metadata", R"({"kind":"club","grade":1})",
           "missing field `name`"},
          {"kind with a capital",
           with_meta(R"("name":"a","kind":"Homeroom","schoolYear":1,"grade":1,"memberIds":[])"),
           "unknown variant `Homeroom`, expected one of `homeroom`, `subject`, `club`"},
          {"unknown level", with_meta(std::string(kClassOwn) + R"(,"levels":{"S1":"gold"})"),
           "unknown variant `gold`, expected one of `basic`, `growth`, `strength`, `outstanding`"},
          {"levels not an object", with_meta(std::string(kClassOwn) + R"(,"levels":[])"),
           "invalid type: sequence, expected a map"},
          {"null activities", with_meta(std::string(kClassOwn) + R"(,"activityNames":null)"),
           "invalid type: null, expected a sequence"},
          {"grade as float",
           with_meta(R"("name":"a","kind":"club","schoolYear":1,"grade":2.0,"memberIds":[])"),
           "invalid type: floating point `2.0`, expected u32"},
          {"grade negative",
           with_meta(R"("name":"a","kind":"club","schoolYear":1,"grade":-1,"memberIds":[])"),
           "invalid value: integer `-1`, expected u32"},
          {"name twice", with_meta(std::string(kClassOwn) + R"(,"name":"1반")"),
           "duplicate field `name`"},
          {"an array", "[1]", "invalid type: sequence, expected struct Class"},
          {"empty", "", "EOF while parsing a value"},
      });
}

TEST(ClassRecordTest, FileFormLeavesOutEmptyOptionalKeys) {
  Class record;
  // The closing {} leaves deleted_at unset, so no deletedAt key is expected in the first text.
  record.meta = {"C1", "2025-03-02T01:02:03.456Z", "2025-03-02T01:02:03.456Z", 1, "dev", {}};
  record.name = "1반";
  record.school_year = 2026;
  record.grade = 1;
  // ban, subject, activityNames and levels vanish when empty, but memberIds is written as []
  // because the reader requires it. kind was never set, so the text also fixes homeroom as the
  // default.
  EXPECT_EQ(
      json::to_compact_text(class_json(record)),
      R"({"id":"C1","createdAt":"2025-03-02T01:02:03.456Z","updatedAt":"2025-03-02T01:02:03.456Z","rev":1,"updatedBy":"dev","name":"1반","kind":"homeroom","schoolYear":2026,"grade":1,"memberIds":[]})");
  record.ban = 3;
  record.subject = "수학";
  record.activity_names = {"체험"};
  // Given as S2, S1 and expected as S1, S2: levels are written in key order, whatever the order of
  // insertion.
  record.levels = {{"S2", ClassLevel::kOutstanding}, {"S1", ClassLevel::kBasic}};
  // Set last, yet it must appear right after updatedBy, with the other metadata and ahead of name.
  record.meta.deleted_at = "2025-03-03T00:00:00.000Z";
  EXPECT_EQ(
      json::to_compact_text(class_json(record)),
      R"({"id":"C1","createdAt":"2025-03-02T01:02:03.456Z","updatedAt":"2025-03-02T01:02:03.456Z","rev":1,"updatedBy":"dev","deletedAt":"2025-03-03T00:00:00.000Z","name":"1반","kind":"homeroom","schoolYear":2026,"grade":1,"ban":3,"subject":"수학","memberIds":[],"activityNames":["체험"],"levels":{"S1":"basic","S2":"outstanding"}})");
}

constexpr const char* kStudentOwn =
    R"("key":"2026-1-3-15","name":"김하나","schoolYear":2026,"grade":1,"ban":3,"no":15)";

TEST(StudentRecordTest, ReadsKeywordFormsAndInterviewArray) {
  // Keywords mix plain strings and objects, and the interview is an array whose positions stand
  // for the session id and the traits. The last keyword's section key is one ideographic space.
  auto read = read_student_record(with_meta(
      std::string(kStudentOwn) +
      R"(,"keywords":["성실",{"text":"리더","sectionKey":"  ","noteId":null,"other":1},)"
      R"({"text":"탐구","sectionKey":" career ","noteId":"N1"},{"text":"x","sectionKey":"　"}],)"
      R"("interview":["I1",["밝음"]],"previousStudentId":null)"));
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->keywords.size(), 4u);
  EXPECT_EQ(read->keywords[0], (StudentKeyword{"성실", std::nullopt, std::nullopt}));
  // A section key of two spaces is blank and reads as none; the unknown key "other" does not spoil
  // the object form.
  EXPECT_EQ(read->keywords[1], (StudentKeyword{"리더", std::nullopt, std::nullopt}));
  // Blankness decides only whether a section key is kept. One with text keeps its surrounding
  // spaces, so " career " is not trimmed.
  EXPECT_EQ(read->keywords[2], (StudentKeyword{"탐구", "N1", " career "}));
  EXPECT_EQ(read->keywords[3].section_key, std::nullopt);  // ideographic space is blank
  EXPECT_EQ(read->interview, (StudentInterview{"I1", {"밝음"}}));
  EXPECT_FALSE(read->previous_student_id);
}

TEST(StudentRecordTest, RefusesWhatTheFormDoesNotAllow) {
  const std::string own(kStudentOwn);
  // A keyword of the wrong shape gets one general message, whether it is a number, lacks its text
  // or repeats it, while a syntax error inside a keyword keeps its own message. ban is required
  // here, so null is refused, unlike in a class.
  expect_errors(
      read_student_record,
      {
          {"ban null",
           with_meta(R"("key":"k","name":"n","schoolYear":1,"grade":1,"ban":null,"no":1)"),
           "invalid type: null, expected u32"},
          {"no missing after ban",
           with_meta(R"("key":"k","name":"n","schoolYear":1,"grade":1,"ban":1)"),
           "missing field `no`"},
          {"keyword a number", with_meta(own + R"(,"keywords":[1])"),
           "data did not match any variant of untagged enum KeywordRepr"},
          {"keyword object without text", with_meta(own + R"(,"keywords":[{"sectionKey":"club"}])"),
           "data did not match any variant of untagged enum KeywordRepr"},
          {"keyword object with text twice",
           with_meta(own + R"(,"keywords":[{"text":"a","text":"b"}])"),
           "data did not match any variant of untagged enum KeywordRepr"},
          {"syntax error inside a keyword stays a syntax error",
           with_meta(own + R"(,"keywords":[{"text":"a",}])"), "trailing comma"},
          {"keywords null", with_meta(own + R"(,"keywords":null)"),
           "invalid type: null, expected a sequence"},
          {"former names null", with_meta(own + R"(,"formerNames":null)"),
           "invalid type: null, expected a sequence"},
          {"interview short array", with_meta(own + R"(,"interview":["I1"])"),
           "invalid length 1, expected struct StudentInterview with 2 elements"},
          {"interview without traits", with_meta(own + R"(,"interview":{"sessionId":"I1"})"),
           "missing field `traits`"},
          {"no as a fraction",
           with_meta(R"("key":"k","name":"n","schoolYear":0,"grade":1,"ban":1,"no":1.5)"),
           "invalid type: floating point `1.5`, expected u32"},
      });
}

TEST(StudentRecordTest, KeywordsAreWrittenAsObjects) {
  auto read = read_student_record(
      with_meta(std::string(kStudentOwn) +
                R"(,"keywords":["성실",{"text":"탐구","sectionKey":"career","noteId":"N1"}],)"
                R"("interview":{"traits":[],"sessionId":"I1"},"formerNames":[])"));
  ASSERT_TRUE(read) << read.error().text();
  // The plain string "성실" comes back as an object with just its text. noteId is written before
  // sectionKey and sessionId before traits, though the input had them the other way round, and the
  // empty formerNames is left out.
  EXPECT_EQ(
      json::to_compact_text(student_json(*read)),
      "{" + std::string(kMeta) + "," + kStudentOwn +
          R"(,"keywords":[{"text":"성실"},{"text":"탐구","noteId":"N1","sectionKey":"career"}],)"
          R"("interview":{"sessionId":"I1","traits":[]}})");
}

// tags is present although empty, because a note without it is refused.
constexpr const char* kNoteOwn =
    R"("studentId":"S1","date":"2026-03-02","domain":"행동","activity":"청소","evidence":"먼저 나섬","tags":[])";

TEST(NoteRecordTest, FurtherMembersRoundTripAsRead) {
  // Lists the members in the order the writer uses, so the output can be compared with the input
  // itself. The empty sectionKeys, the false aiExcluded and the zero answerIndex must all survive:
  // for these, being present differs from being absent.
  const std::string file = with_meta(
      R"("studentId":"S1","classId":"C1","date":"2026-03-02","domain":"행동","activity":"청소",)"
      R"("evidence":"먼저 나섬","tags":[],"sectionKeys":[],"polarity":"positive","sensitive":"none",)"
      R"("aiExcluded":false,"verified":"observed","quote":"제가 할게요","change":{"before":"a","after":"b"},)"
      R"("sourceType":"peer_eval","interview":{"questionId":"Q1","sessionId":"I1","answerIndex":0})");
  auto read = read_note_record(file);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(json::to_compact_text(note_json(*read)), file);

  // Array forms fill the fields by position: before and after for change; question, session and
  // answer index for interview.
  auto arrays = read_note_record(
      with_meta(std::string(kNoteOwn) +
                R"(,"change":["a","b"],"interview":["Q1","I1",null],"quote":null,"x":{"y":1})"));
  ASSERT_TRUE(arrays) << arrays.error().text();
  EXPECT_EQ(arrays->fields.change, (NoteChange{"a", "b"}));
  EXPECT_EQ(arrays->fields.interview, (InterviewRef{"Q1", "I1", std::nullopt}));
  // Both arrays are written as objects. The null answer index, the null quote and the unknown x
  // leave no trace.
  EXPECT_EQ(
      json::to_compact_text(note_json(*arrays)),
      with_meta(
          std::string(kNoteOwn) +
          R"(,"change":{"before":"a","after":"b"},"interview":{"questionId":"Q1","sessionId":"I1"})"));
}

TEST(NoteRecordTest, RefusesWhatTheFormDoesNotAllow) {
  const std::string own(kNoteOwn);
  // change has two required parts, so "before" alone fails with the inner field's name. aiExcluded
  // takes only a JSON boolean; the string "true" is not converted.
  expect_errors(
      read_note_record,
      {
          {"tags missing",
           with_meta(R"("studentId":"S1","date":"d","domain":"d","activity":"a","evidence":"e")"),
           "missing field `tags`"},
          {"polarity with a capital", with_meta(own + R"(,"polarity":"Positive")"),
           "unknown variant `Positive`, expected one of `positive`, `neutral`, `concern`"},
          {"change without after", with_meta(own + R"(,"change":{"before":"a"})"),
           "missing field `after`"},
          {"answer index negative",
           with_meta(own + R"(,"interview":{"questionId":"q","sessionId":"s","answerIndex":-1})"),
           "invalid value: integer `-1`, expected u32"},
          {"ai excluded as text", with_meta(own + R"(,"aiExcluded":"true")"),
           "invalid type: string \"true\", expected a boolean"},
          {"further key twice", with_meta(own + R"(,"quote":"a","quote":"b")"),
           "duplicate field `quote`"},
          {"an array", "[]", "invalid type: sequence, expected struct Note"},
      });
}

TEST(KeptBodyTest, ChatAndMaterialFilesComeBackAsRead) {
  // A conversation comes back in its written form: the keys it does not own are gone.
  const std::string chat_file = with_meta(
      R"("studentId":"S1","messages":[{"id":"m1","at":"t","role":"me"}],"profile":{},"idk":7)");
  // Cuts off the closing brace to append two unknown keys; the text expected back is the one
  // without them.
  auto chat = read_chat_record(chat_file.substr(0, chat_file.size() - 1) + R"(,"b":1,"a":2})");
  ASSERT_TRUE(chat) << chat.error().text();
  EXPECT_EQ(json::to_compact_text(chat_json(*chat)), chat_file);

  // The doubled comma sits inside the value of x, and the whole read must still fail. Only the
  // kind of error is compared, not its wording.
  auto broken = read_material(with_meta(R"("name":"a","x":[1,,2])"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, json::ErrorKind::kSyntax);
  // The conversation's own members are all there, so the first gap reported is the metadata's id.
  auto no_meta = read_chat_record(R"({"studentId":"S1","messages":[],"profile":{},"idk":0})");
  ASSERT_FALSE(no_meta);
  EXPECT_EQ(no_meta.error().message, "missing field `id`");
}

}  // namespace
}  // namespace mireudam::storage
