/*
 * Compares the different written forms of one record with each other. Value forms decide whether
 * two records are equal, and text written straight from a record must match, byte for byte, what
 * its object form gives when written compactly. The inputs lean on the edges: absent against empty
 * members, the largest integers, and bytes that are not valid UTF-8. The last test loads student
 * files through a store to see that unreadable value shapes send the whole file to quarantine.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/json_write.h"
#include "storage/records/chat_record.h"
#include "storage/records/class_record.h"
#include "storage/records/note_record.h"
#include "storage/records/student_record.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

// Members shared by the student files, without the id, which each file puts in front.
constexpr const char* kMeta =
    R"("createdAt":"2025-03-02T01:02:03.456Z","updatedAt":"2025-03-02T01:02:03.456Z","rev":3,"updatedBy":"dev")";

// The text in own comes last, after a comma, so it must hold at least one member for the result to
// be valid JSON.
std::string student_file(const std::string& id, const std::string& own) {
  return R"({"id":")" + id + R"(",)" + kMeta +
         R"(,"key":"2026-1-1-1","name":"가","schoolYear":2026,"grade":1,"ban":1,"no":1,)" + own +
         "}";
}

Student read_student(const std::string& text) {
  // A failed read is recorded with its message and the test goes on with an empty student. The
  // fatal assertion cannot be used here, because it needs a function that returns nothing.
  auto read = read_student_record(text);
  EXPECT_TRUE(read) << read.error().text();
  return read ? *read : Student{};
}

// A keyword given as a plain string equals an object with the same text whose noteId is null and
// whose sectionKey is blank. The unknown member extra makes no difference either, but a real
// noteId does.
TEST(RecordValueTest, StudentsEqualByTheirValueForms) {
  const Student bare = read_student(student_file("A", R"("keywords":["성실"])"));
  const Student object = read_student(student_file(
      "A", R"("extra":1,"keywords":[{"text":"성실","noteId":null,"sectionKey":" "}])"));
  const Student noted =
      read_student(student_file("A", R"("keywords":[{"text":"성실","noteId":"n1"}])"));
  EXPECT_EQ(student_to_value(bare), student_to_value(object));
  EXPECT_NE(student_to_value(bare), student_to_value(noted));
  // The value form holds the same keys as the file form, sorted.
  const nlohmann::json value = student_to_value(noted);
  // The file form keeps its own member order. Parsing its text into the plain json type sorts the
  // keys, after which both texts must agree.
  EXPECT_EQ(value.dump(),
            nlohmann::json::parse(nlohmann::ordered_json(student_json(noted)).dump()).dump());
  // Members that hold nothing are left out rather than written as null or as an empty list.
  EXPECT_FALSE(value.contains("formerNames"));
  EXPECT_FALSE(value.contains("deletedAt"));
}

TEST(RecordValueTest, StudentTextIsTheCompactFormOfItsObject) {
  // Written straight from the record, the list answer must match the object form byte for byte,
  // texts that need escaping or replacing included.
  Student full = read_student(student_file("A", R"("formerNames":["이전","a\"b"],)"
                                                R"("keywords":[{"text":"성실","noteId":"n1"},)"
                                                R"({"text":"탭\t","sectionKey":"career"}],)"
                                                R"("previousStudentId":"P",)"
                                                R"("interview":{"sessionId":"s","traits":["x"]})"));
  full.meta.deleted_at = "2025-03-03T00:00:00.000Z";
  Student odd = read_student(student_file("B", R"("keywords":[])"));
  // The largest 64-bit value, which would not survive a detour through a signed or floating point
  // number.
  odd.meta.rev = 18446744073709551615u;
  for (const std::string& name :
       {std::string("가\\나\x01\x1f\x7f"), std::string("\xff\xc0\xaf" "a"),
        std::string("\xed\xa0\x80"), std::string("\xe0\x80\x80"), std::string("\xf4\x90\x80\x80"),
        std::string("\xf0\x9f\x98\x80"), std::string("\xea\xb0"), std::string()}) {
    odd.name = name;
    // Present but with nothing in it, which must still be written the way the object form writes
    // it.
    odd.interview = StudentInterview{"", {}};
    for (const Student* student : {&full, &odd}) {
      std::string text;
      append_student_text(text, *student);
      EXPECT_EQ(text, json::to_compact_text(student_json(*student)));
    }
  }
}

TEST(RecordValueTest, ClassAndConversationTextsAreTheCompactFormsOfTheirObjects) {
  // The class list and chat_get answers are written straight from the records: every optional
  // member present and absent, and texts that need escaping or replacing, must come out as the
  // object writers give them.
  const std::string odd = std::string("가\"\\\x01\xff\xed\xa0\x80");
  Class bare = make_class("C1", {});
  Class full = make_class("C2", {"S1", odd, ""});
  full.kind = ClassKind::kClub;
  // Zero is a value here and differs from an absent ban, which the bare class has.
  full.ban = 0;
  full.subject = odd;
  full.activity_names = {"합창", ""};
  full.levels = {{"S1", ClassLevel::kOutstanding}, {odd, ClassLevel::kBasic}, {"", ClassLevel::kGrowth}};
  full.meta.deleted_at = "2025-03-03T00:00:00.000Z";
  full.meta.rev = 18446744073709551615u;
  for (const Class* record : {&bare, &full}) {
    std::string text = "[";  // appended after what the string holds
    append_class_text(text, *record);
    EXPECT_EQ(text, "[" + json::to_compact_text(class_json(*record)));
  }

  Conversation empty;
  empty.meta.id = "CH";
  Conversation stored;
  stored.meta.id = odd;
  stored.meta.deleted_at = "d";
  stored.class_id = "C";
  stored.student_id = odd;
  stored.profile = ChatProfile{"반장", std::nullopt, odd};
  // The largest 32-bit value.
  stored.idk = 4294967295u;
  stored.title = "";
  stored.pinned = true;
  stored.memory = ChatMemory{odd, "m1", {"존댓말", odd}, "m2", true};
  ChatMessage every;
  every.id = "m1";
  every.at = odd;
  every.role = ChatRole::kWrote;
  every.text = odd;
  every.files = std::vector<ChatFileTag>{{"F", ""}, {"G", odd}};
  // An empty text that is present, as opposed to the absent one in the message few.
  every.say = "";
  every.questions = std::vector<ChatQuestion>{{"q", {}, false}, {odd, {"가", odd}, true}};
  every.answered = false;
  every.answers = std::vector<ChatAnswer>{{{}, ""}, {{odd}, odd}};
  every.ready = std::vector<std::string>{};
  every.steps = std::vector<std::string>{odd};
  every.local = true;
  every.sent = odd;
  every.section_key = "behavior";
  every.version_id = "V";
  every.retry = ChatRetry{ChatRetryKind::kRoom, odd, "d", "k", DraftMode::kShorter, odd};
  every.job = ChatJob{"J", "k", {"S1"}, {}, {odd}, {"S2", "S3"}, ChatJobStatus::kStopped, odd, ""};
  every.items = std::vector<ChatWroteItem>{{"S", odd}};
  every.took = 18446744073709551615u;
  every.via = odd;
  every.sources = std::vector<WebSource>{{"T", "u", std::nullopt}, {odd, "v", odd}};
  every.masked = false;
  every.link = ChatTarget::room("C", std::string("X"));
  ChatMessage few;
  few.id = "m2";
  few.at = "a";
  // Retry and job are present but hold just their defaults, so their inner optional members are
  // tested as absent.
  few.retry = ChatRetry{};
  few.job = ChatJob{};
  // The last message is wholly default, so even its id and time are empty.
  stored.messages = {every, few, ChatMessage{}};
  // Keeps the same messages but clears the optional members around them, so both sides of each
  // condition at the conversation's top level are written.
  Conversation plain = stored;
  plain.meta.deleted_at.reset();
  plain.class_id.reset();
  plain.pinned = false;
  plain.title.reset();
  plain.memory = ChatMemory{};
  for (const Conversation* record : {&empty, &stored, &plain}) {
    std::string text;
    append_chat_text(text, *record);
    EXPECT_EQ(text, json::to_compact_text(chat_json(*record)));
    // The answer to a request is the same text, with nothing wrapped around it.
    EXPECT_EQ(text, conversation_result_json(*record));
  }
}

// An empty member list is written as an empty array, while an absent ban and empty levels are left
// out.
TEST(RecordValueTest, ClassAndNoteValuesKeepTheOmissions) {
  Class record = make_class("C1", {});
  nlohmann::json value = class_to_value(record);
  EXPECT_EQ(value.at("memberIds"), nlohmann::json::array());
  EXPECT_FALSE(value.contains("ban"));
  EXPECT_FALSE(value.contains("levels"));
  // S2 is not a member of this class. The level is written regardless, so the writer does not
  // compare the two.
  record.levels["S2"] = ClassLevel::kGrowth;
  EXPECT_EQ(class_to_value(record).at("levels"), nlohmann::json({{"S2", "growth"}}));

  Note note = make_note("N1", "S1");
  note.fields.ai_excluded = false;
  // An empty list that is present stays apart from an absent one, and so does the false above.
  // That is why this note differs from a fresh one in the last check.
  note.fields.section_keys = std::vector<std::string>{};
  value = note_to_value(note);
  EXPECT_EQ(value.at("aiExcluded"), false);  // written as held; only note_save strips it
  EXPECT_EQ(value.at("sectionKeys"), nlohmann::json::array());
  EXPECT_FALSE(value.contains("classId"));
  EXPECT_NE(note_to_value(note), note_to_value(make_note("N1", "S1")));
}

class RecordValueLoadTest : public StoreFixture {};

// Four files with valid JSON syntax, of which D alone can be read as a student. In A the keyword
// list is null, and in C a single keyword gives its text twice.
TEST_F(RecordValueLoadTest, AStudentWithNullKeywordsIsSetAside) {
  write_file("students/A.json", student_file("A", R"("keywords":null)"));
  write_file("students/B.json", student_file("B", R"("formerNames":null)"));
  write_file("students/C.json", student_file("C", R"("keywords":[{"text":"a","text":"b"}])"));
  write_file("students/D.json", student_file("D", R"("keywords":["성실"])"));
  auto store = load();
  ASSERT_TRUE(store);
  auto locked = store->read();
  EXPECT_EQ(locked->students.size(), 1u);
  EXPECT_TRUE(locked->students.contains("D"));
  // The three files keep their names in quarantine, as no earlier file holds those names.
  for (const char* id : {"A", "B", "C"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(exists(std::string("students/") + id + ".json"));
    EXPECT_TRUE(exists(std::string("_quarantine/students/") + id + ".json"));
  }
}

}  // namespace
}  // namespace mireudam::storage::test
