// get_student through the executor in the rooms of the agent fixture: the keys of the object,
// the profile of the student's own conversation, the drafts counted unmasked and sent masked,
// the lines of the masked materials that name the alias, the cuts, and a masking failure.
#include "chat/tools/get_student.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/tools/tool_materials.h"
#include "lint/neis_length.h"
#include "storage/record_files.h"
#include "support/agent_fixture.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// The helpers store notes, drafts and conversations with real names, then the tests run the tool
// and expect aliases in what it sends. Records go straight into the store, so a test can choose
// exactly which parts of the answer have something to show.
class GetStudentTest : public test::AgentFixture {
 protected:
  // Scans the answer and the whole log so far for roster names, so each test that calls through
  // here also checks masking. If the executor itself fails, an empty outcome is returned and the
  // test continues.
  ai::ToolOutcome call(ToolContext& context, const json& arguments) {
    auto outcome = tool_executor(context, agent_tool_table(), "get_student", arguments);
    EXPECT_TRUE(outcome);
    if (!outcome) return {};
    EXPECT_EQ(test::agent_names_in(outcome->text), std::vector<std::string>{}) << outcome->text;
    for (const std::string& line : context.tool_log) {
      EXPECT_EQ(test::agent_names_in(line), std::vector<std::string>{}) << line;
    }
    return *outcome;
  }

  // Parsing is told not to throw, so text that is not JSON gives a discarded value instead of an
  // exception here.
  json student(ToolContext& context, const char* alias) {
    const ai::ToolOutcome outcome = call(context, {{"student", alias}});
    EXPECT_FALSE(outcome.is_error) << outcome.text;
    return json::parse(outcome.text, nullptr, false);
  }

  // ASSERT_TRUE returns from the function on failure, which is why the put_ helpers return void.
  // The write lock is held until the helper ends and must be released before the tool runs.
  void put_note(const std::string& id, const std::string& student, std::string date,
                std::string activity, std::string evidence, std::vector<std::string> tags,
                std::vector<std::string> keys, std::optional<std::string> class_id = {}) {
    storage::Note note = storage::test::make_note(id, student);
    note.date = std::move(date);
    note.activity = std::move(activity);
    note.evidence = std::move(evidence);
    note.tags = std::move(tags);
    note.class_id = std::move(class_id);
    note.fields.section_keys = std::move(keys);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_note_record(locked.state(), note));
  }

  void put_draft(const std::string& id, const std::string& student, const std::string& key,
                 std::string text, std::optional<std::string> class_id = {}) {
    storage::Draft draft = storage::test::make_draft(id, student, key, std::move(class_id));
    draft.current = std::move(text);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_draft_record(locked.state(), draft));
  }

  // The conversation is tied to the student by student_id, which is how the tool can find the
  // profile.
  void put_chat(const std::string& id, const std::string& student, storage::ChatProfile profile) {
    storage::Conversation chat;
    chat.meta = storage::test::meta_of(id);
    chat.student_id = student;
    chat.profile = std::move(profile);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), chat));
  }
};

TEST_F(GetStudentTest, AHomeroomStudentWhole) {
  // The first note has a tag and no activity and is expected under memos with its date as 3/5; the
  // second has an activity and is expected under facts, with its section key in front and the
  // outer spaces removed.
  put_note("N1", "S1", "2026-03-05", "", "최하람과 과학부 실험을 준비함", {"메모"}, {"behavior"});
  put_note("N2", "S1", "2026-03-06", "  실험  ", " 변인을 통제함 ", {}, {"career"});
  put_draft("D1", "S1", "behavior", "김도윤은 성실하다.");
  // A draft of spaces alone must not appear: the comparison below allows just the behavior draft.
  put_draft("D2", "S1", "club", "   ");
  // A profile that exists but has unset fields gives empty strings for role and career, not
  // missing keys.
  put_chat("01HCHATS000000000000000001", "S1", {std::nullopt, std::string("과학부"), std::nullopt});
  ToolContext context = room_context(test::kHomeroom);
  // A long line of a material that names the student, and an alias inside a longer one.
  context.materials[6].labelled.text = "김도윤 " + std::string(600, 'x') + "\n학생012는 다른 사람";
  const json object = student(context, "학생01");
  EXPECT_EQ(object.at("student"), "학생01");
  EXPECT_EQ(object.at("no"), 1);
  EXPECT_FALSE(object.contains("class"));
  EXPECT_EQ(object.at("role"), "");
  EXPECT_EQ(object.at("club"), "과학부");
  EXPECT_EQ(object.at("career"), "");
  EXPECT_EQ(object.at("memos"), json::array({"3/5 학생04과 과학부 실험을 준비함"}));
  EXPECT_EQ(object.at("facts"), json::array({"(career) 실험: 변인을 통제함"}));
  EXPECT_EQ(object.at("drafts"), json({{"behavior",
                                        {{"bytes", lint::neis_length("김도윤은 성실하다.").bytes},
                                         {"text", "학생01은 성실하다."}}}}));
  const std::string lines = object.at("file_lines").get<std::string>();
  EXPECT_NE(lines.find("(자료1) 학생01은 과학 탐구 발표에서 실험 설계를 맡았다."),
            std::string::npos)
      << lines;
  // The limit is 200 characters of the masked line, without the file label: the alias takes 4 and
  // the space 1, leaving 195 of the 600 x's.
  const std::string cut = "(자료7) 학생01 " + std::string(200 - 5, 'x');
  // Must stop the test, because the subtraction below would wrap around if the text were shorter
  // than the expected ending.
  ASSERT_GE(lines.size(), cut.size());
  EXPECT_EQ(lines.substr(lines.size() - cut.size()), cut) << lines;
  // 학생01 is a prefix of 학생012, so a plain substring search would wrongly bring in this line.
  EXPECT_EQ(lines.find("학생012"), std::string::npos);
  // The material marked not personal holds the name, not the alias: none of its lines.
  EXPECT_EQ(lines.find("(" + label_of(test::kOpenNotice) + ")"), std::string::npos);
  // The step is shown to the teacher and therefore carries the real name, unlike the answer.
  EXPECT_EQ(context.steps, std::vector<std::string>({"학생 정보: 김도윤"}));

  // Keys in byte order.
  const std::string text =
      tool_executor(context, agent_tool_table(), "get_student", {{"student", "학생01"}})->text;
  // Checked on the raw text, since a parsed object sorts its keys itself and would hide the order.
  // Searching backwards from position 0 tests for a prefix.
  EXPECT_EQ(text.rfind("{\"career\":", 0), 0u) << text;
}

TEST_F(GetStudentTest, WithoutAConversationThereIsNoProfileAndLongLinesAreCut) {
  ToolContext context = room_context(test::kHomeroom);
  std::string many;
  // Each line has over 100 characters, so 40 of them exceed 4000 and the total must be cut,
  // although no single line reaches 200.
  for (int i = 0; i < 40; ++i)
    many += "최하람 " + std::to_string(i) + " " + std::string(100, 'y') + "\n";
  context.materials[6].labelled.text = many;
  const json object = student(context, "학생04");
  // With no conversation stored the keys are absent, which differs from the empty strings of an
  // unset profile field.
  EXPECT_FALSE(object.contains("role"));
  EXPECT_FALSE(object.contains("club"));
  EXPECT_FALSE(object.contains("career"));
  EXPECT_EQ(text::count_chars(object.at("file_lines").get<std::string>()), 2500u);
}

TEST_F(GetStudentTest, ASubjectRoomGivesTheClassAndSubjectFacts) {
  // The section key carries the class id after "subject:", yet the answer shows the fact as
  // subject_detail.
  put_note("N1", "S1", "2026-03-05", "함수", "그래프를 그렸다", {},
           {std::string("subject:") + test::kSubject}, std::string(test::kSubject));
  ToolContext context = room_context(test::kSubject);
  const std::string alias = *aliases().alias_of_student("S1");
  const json object = student(context, alias.c_str());
  EXPECT_EQ(object.at("class"), "2-3반");
  // A subject room gives the class in place of the number, the reverse of the homeroom case.
  EXPECT_FALSE(object.contains("no"));
  EXPECT_EQ(object.at("facts"), json::array({"(subject_detail) 함수: 그래프를 그렸다"}));
}

TEST_F(GetStudentTest, NobodyAndAnUnmaskableNoteEndTheTool) {
  ToolContext context = room_context(test::kHomeroom);
  // This alias is in the table, but in this homeroom it must get the same sentence as an alias
  // that belongs to nobody.
  const std::string other = *aliases().alias_of_student("S7");
  for (const std::string& name : {std::string("학생77"), other}) {
    const ai::ToolOutcome outcome = call(context, {{"student", name}});
    EXPECT_TRUE(outcome.is_error);
    EXPECT_EQ(outcome.text, "그런 학생이 없습니다. [학생 목록]의 학생07 같은 이름을 쓰세요.");
  }
  // Parentheses split the name so that masking refuses the note, and the whole answer is withheld
  // instead of leaving the note out. The note is stored after the context was built, so the tool
  // has to read notes when it is called.
  put_note("N1", "S2", "2026-03-05", "발표", "김(도)윤이 발표함", {}, {"behavior"});
  const ai::ToolOutcome outcome = call(context, {{"student", "학생02"}});
  EXPECT_TRUE(outcome.is_error);
  EXPECT_EQ(outcome.text, kUnsentResult);
  // Exactly one warning also shows that the two refusals above added none. It names the student
  // for the teacher, while the outcome holds just the fixed sentence.
  ASSERT_EQ(context.warnings.size(), 1u);
  EXPECT_EQ(context.warnings[0].message.rfind("박서연의 정보: ", 0), 0u);
}

}  // namespace
}  // namespace mireudam::chat::tools
