// The record tools through the executor over the agent fixture's store: facts saved as notes
// (once each), sections written as AI versions with their checks, the refusals in their order,
// and the batch request; every answer is the masked one the AI gets.
#include "chat/tools/record_tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "chat/context/internal/chat_sections.h"
#include "chat/context/internal/peer_drafts.h"
#include "domain/finalize_gate.h"
#include "domain/note_workers.h"
#include "lint/neis_length.h"
#include "storage/record_files.h"
#include "support/agent_fixture.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// Calls the tools by name through the executor, so a test sees the answer as the AI would. The put
// helpers write straight to the store instead, which lets a test set up records without depending
// on the tools it checks.
class RecordToolsTest : public test::AgentFixture {
 protected:
  // A refusal by a tool is a normal outcome with is_error set; an outcome that is false means the
  // executor itself failed. The tool log is read from its start on every call, because it gathers
  // lines over the whole context and a real name in it counts as a leak just as one in the answer
  // does.
  ai::ToolOutcome run(ToolContext& context, const std::string& name, const json& arguments) {
    auto outcome = tool_executor(context, agent_tool_table(), name, arguments);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    // Without an outcome there is nothing to dereference. The failure is already recorded, so a
    // default outcome lets the test go on.
    if (!outcome) return {};
    EXPECT_EQ(test::agent_names_in(outcome->text), std::vector<std::string>{}) << outcome->text;
    for (const std::string& line : context.tool_log) {
      EXPECT_EQ(test::agent_names_in(line), std::vector<std::string>{}) << line;
    }
    return *outcome;
  }

  // For calls expected to succeed. Exceptions are off in the parse, so text that is no JSON gives
  // a discarded value, and the at() calls of the tests then throw on it.
  json run_json(ToolContext& context, const std::string& name, const json& arguments) {
    const ai::ToolOutcome outcome = run(context, name, arguments);
    EXPECT_FALSE(outcome.is_error) << outcome.text;
    return json::parse(outcome.text, nullptr, false);
  }

  std::vector<storage::Note> notes_of(const char* student) {
    return store_->notes_of_student(student);
  }

  // The note is filed under "behavior" unless other keys are given. ASSERT_TRUE needs a void
  // function and leaves this helper alone when it fails; the calling test runs on.
  void put_note(const std::string& id, const std::string& student, std::string evidence,
                std::vector<std::string> tags = {}, std::vector<std::string> keys = {"behavior"},
                std::optional<std::string> class_id = {}) {
    storage::Note note = storage::test::make_note(id, student);
    note.date = "2026-03-02";
    note.activity = "수업";
    note.evidence = std::move(evidence);
    note.tags = std::move(tags);
    note.class_id = std::move(class_id);
    note.fields.section_keys = std::move(keys);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_note_record(locked.state(), note));
  }

  // Sets the draft's current text, which is what makes a student count as already written. For a
  // subject class the class id has to be passed along with the key.
  void put_draft(const std::string& id, const std::string& student, const std::string& key,
                 std::string text, std::optional<std::string> class_id = {}) {
    storage::Draft draft = storage::test::make_draft(id, student, key, std::move(class_id));
    draft.current = std::move(text);
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_draft_record(locked.state(), draft));
  }

  // The materials of the context without text, so that only notes and drafts count.
  static void without_materials(ToolContext& context) { context.materials.clear(); }
};

TEST_F(RecordToolsTest, SaveFactKeepsEachFactOnceUnderAKnownSection) {
  ToolContext context = student_context("S1");
  // The detail has 54 characters, so the step line checked below really cuts: 50 characters end at
  // "설명" and the last four, "하였다.", drop out.
  const std::string long_detail =
      "학생A는 과학 탐구 발표에서 실험 설계를 맡아 변인 통제의 이유를 친구들에게 차근차근 "
      "설명하였다.";
  // The same fact goes in twice. Both calls answer that it was saved, so the AI has no reason to
  // try again, yet one note is stored. The unknown section "nonsense" ends up as behavior.
  for (int i = 0; i < 2; ++i) {
    const ai::ToolOutcome outcome =
        run(context, "save_fact", {{"section", "nonsense"}, {"detail", long_detail}});
    EXPECT_FALSE(outcome.is_error);
    EXPECT_EQ(outcome.text, "저장했습니다.");
  }
  const auto notes = notes_of("S1");
  ASSERT_EQ(notes.size(), 1u);
  const storage::Note& note = notes[0];
  // The alias is turned back into the name before saving, and the particle follows the name: 학생A
  // takes 는, but 김도윤 ends in a consonant and takes 은.
  EXPECT_EQ(note.evidence.rfind("김도윤은 과학 탐구", 0), 0u) << note.evidence;
  EXPECT_EQ(note.fields.section_keys, std::vector<std::string>({"behavior"}));
  EXPECT_EQ(note.tags, std::vector<std::string>({"대화"}));
  EXPECT_EQ(note.activity, "대화");
  EXPECT_EQ(note.date, context::today_text(clock_));
  // The repeated call adds a step line but no second id: two steps stand against one saved note.
  EXPECT_EQ(context.saved_note_ids, std::vector<std::string>({note.meta.id}));
  ASSERT_EQ(context.steps.size(), 2u);
  EXPECT_EQ(context.steps[0], "기록 저장(행동특성 및 종합의견): " +
                                  std::string(text::truncate_chars(note.evidence, 50)));

  // A source file, a long scene, another student named, an empty detail.
  const std::string label = label_of(test::kPagedText);
  // A space goes in after the sixth byte of the label. The material must still be found, which the
  // tag with its full name proves further down.
  const std::string with_space = label.substr(0, 6) + " " + label.substr(6);
  run(context, "save_fact",
      {{"section", "club"}, {"detail", "과학부에서 실험을 이끌었다."}, {"file", with_space}});
  // The scene has 28 characters and becomes the note's activity cut to 20. No section is given
  // here.
  run(context, "save_fact",
      {{"detail", "토론에서 반론을 맡았다."},
       {"scene", "가나다라마바사아자차카타파하가나다라마바사아자차카타파하"}});
  // Masking a text with 박서연 makes the name known to this conversation, so that 학생B in the next
  // detail can be turned back into it.
  auto shown = context.masking->mask_for_chat("박서연이 도왔다.");
  ASSERT_TRUE(shown);
  run(context, "save_fact", {{"detail", "학생A와 학생B가 함께 정리함."}});
  // Two spaces count as empty. The call is refused and adds no note, which is why four notes are
  // expected below: the long one and the three after it.
  const ai::ToolOutcome empty = run(context, "save_fact", {{"detail", "  "}});
  EXPECT_TRUE(empty.is_error);
  EXPECT_EQ(empty.text, "detail이 비었습니다.");

  std::map<std::string, storage::Note> by_evidence;
  // Keyed by evidence, so the checks don't depend on the order in which the store gives the notes.
  for (const storage::Note& n : notes_of("S1")) by_evidence[n.evidence] = n;
  ASSERT_EQ(by_evidence.size(), 4u);
  const storage::Note& sourced = by_evidence.at("과학부에서 실험을 이끌었다.");
  // A fact with a source file carries the file in its tag and "자료" as its activity, where a fact
  // from the talk has "대화" for both.
  EXPECT_EQ(sourced.tags, std::vector<std::string>({std::string("자료:") + test::kPagedText}));
  EXPECT_EQ(sourced.activity, "자료");
  EXPECT_EQ(sourced.fields.section_keys, std::vector<std::string>({"club"}));
  EXPECT_EQ(text::count_chars(by_evidence.at("토론에서 반론을 맡았다.").activity), 20u);
  EXPECT_TRUE(by_evidence.contains("김도윤과 박서연이 함께 정리함."));
  // Naming another student doesn't stop the save; it leaves one warning in the context, with the
  // real name in it.
  const auto other =
      std::count_if(context.warnings.begin(), context.warnings.end(), [](const deid::AiWarning& w) {
        return w.message.find("다른 학생 이름이 포함됨: 박서연") != std::string::npos;
      });
  EXPECT_EQ(other, 1);
}

// In a subject class the room decides the section. The call asks for "behavior", but the note gets
// the class id and the key "subject:" plus that id.
TEST_F(RecordToolsTest, SaveFactInASubjectClassFilesTheNoteUnderTheClass) {
  ToolContext context = student_context("S1", test::kSubject);
  run(context, "save_fact",
      {{"section", "behavior"}, {"detail", "함수 단원에서 질문을 많이 했다."}});
  const auto notes = notes_of("S1");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].class_id, std::optional<std::string>(test::kSubject));
  EXPECT_EQ(notes[0].fields.section_keys,
            std::vector<std::string>({std::string("subject:") + test::kSubject}));
  EXPECT_EQ(context.steps[0].rfind("기록 저장(과목별 세부능력 및 특기사항): ", 0), 0u);
}

// The numbers in the comments are places in the list counted from 1, as the answer's "fact" field
// counts them. Adding a fact in the middle shifts every number after it and the totals below.
TEST_F(RecordToolsTest, SaveFactsLooksAtEightyAndReportsWhatItSkipped) {
  ToolContext context = room_context(test::kHomeroom);
  put_note("N-OLD", "S3", "이미 적은 사실");
  json facts = json::array();
  // 1..5: one saved fact for each student.
  for (int i = 1; i <= 5; ++i) {
    // The alias is built with a fixed zero, which holds for one-digit numbers.
    facts.push_back(
        {{"student", "학생0" + std::to_string(i)}, {"detail", "사실 " + std::to_string(i)}});
  }
  facts.push_back({{"student", "학생01"}, {"detail", "사실 1b"}});  // 6: saved
  for (int i = 0; i < 10; ++i) facts.push_back({{"student", "학생77"}, {"detail", "x"}});  // 7-16
  facts.push_back(3);                                                      // 17: no object
  facts.push_back({{"student", "학생02"}, {"detail", " "}});               // 18: empty
  facts.push_back({{"student", "학생03"}, {"detail", "이미 적은 사실"}});  // 19: known
  for (int i = 0; i < 12; ++i)
    facts.push_back({{"student", "학생04"}, {"detail", "사실 4"}});  // 20-31
  // The size before each push goes into the detail, so places 32 to 80 get "사실 31" to "사실 79". All
  // differ from each other and from the facts above, so none is skipped as a repeat.
  while (facts.size() < 80)
    facts.push_back({{"student", "학생05"}, {"detail", "사실 " + std::to_string(facts.size())}});
  // Places 81 to 85 are past the limit. They are neither saved nor counted as skipped, so the
  // totals below stay at 80.
  for (int i = 0; i < 5; ++i) facts.push_back({{"student", "학생01"}, {"detail", "81번째 뒤"}});
  const json answer = run_json(context, "save_facts", {{"facts", facts}});
  // 80 looked at: 6 + 49 saved (32..80), 25 skipped (10 unknown, 1 no object, 1 empty, 1 known,
  // 12 repeats).
  EXPECT_EQ(answer.at("saved"), 55);
  EXPECT_EQ(answer.at("students"), 5);
  // The answer lists the first 20 skipped facts, while the step line below counts all 25.
  ASSERT_EQ(answer.at("skipped").size(), 20u);
  EXPECT_EQ(answer.at("skipped")[0], json({{"fact", 7}, {"reason", "없는 학생"}}));
  // An entry that is no object gives the same reason as an unknown student. Neither has a student
  // to name, so the "student" field is left out, unlike in the two entries after it.
  EXPECT_EQ(answer.at("skipped")[10], json({{"fact", 17}, {"reason", "없는 학생"}}));
  EXPECT_EQ(answer.at("skipped")[11],
            json({{"fact", 18}, {"reason", "빈 내용"}, {"student", "학생02"}}));
  EXPECT_EQ(answer.at("skipped")[12],
            json({{"fact", 19}, {"reason", "이미 있음"}, {"student", "학생03"}}));
  EXPECT_EQ(context.steps.back(), "기록 저장: 5명 · 55개 (건너뜀 25)");
  const auto s1_notes = notes_of("S1");
  EXPECT_TRUE(std::none_of(s1_notes.begin(), s1_notes.end(),
                           [](const storage::Note& n) { return n.evidence == "81번째 뒤"; }));

  // A student of another homeroom is no student of the room; facts that are no array are none.
  const std::string other = *aliases().alias_of_student("S7");
  // The alias is a real one, taken from the fixture's list, so the refusal comes from the room and
  // not from an unknown name.
  const json none = run_json(context, "save_facts",
                             {{"facts", json::array({{{"student", other}, {"detail", "x"}}})}});
  EXPECT_EQ(none.at("skipped"), json::array({{{"fact", 1}, {"reason", "없는 학생"}}}));
  // A string instead of a list is no error; it is answered like an empty list. With nothing
  // skipped, the step line also goes without its bracket.
  EXPECT_EQ(run_json(context, "save_facts", {{"facts", "학생01"}}),
            json({{"saved", 0}, {"skipped", json::array()}, {"students", 0}}));
  EXPECT_EQ(context.steps.back(), "기록 저장: 0명 · 0개");
}

// Each row switches on one source and leaves the others out. A memo, a note, a material line or an
// earlier draft is enough in a homeroom, but a material line doesn't count in a subject class.
TEST_F(RecordToolsTest, WriteDraftNeedsSomethingToWriteFrom) {
  struct Case {
    const char* name;
    const char* room;
    const char* student;
    bool memo;
    bool note;
    bool material_line;
    bool draft;
    bool written;
  };
  // Each case has a student of its own: what one case stores stays for the next.
  const Case cases[] = {
      {"homeroom, memo only", test::kHomeroom, "S3", true, false, false, false, true},
      {"homeroom, note only", test::kHomeroom, "S4", false, true, false, false, true},
      {"homeroom, material line only", test::kHomeroom, "S5", false, false, true, false, true},
      {"homeroom, draft only", test::kHomeroom, "S2", false, false, false, true, true},
      {"homeroom, nothing", test::kHomeroom, "S1", false, false, false, false, false},
      {"subject, material line only", test::kSubject, "S1", false, false, true, false, false},
      {"subject, note only", test::kSubject, "S2", false, true, false, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.student;
    const bool subject = std::string(c.room) == test::kSubject;
    const std::optional<std::string> class_id =
        subject ? std::optional<std::string>(test::kSubject) : std::nullopt;
    const std::string key = subject ? "subject_detail" : "behavior";
    // Notes and drafts name a subject differently: the note's key holds the class id, while the
    // draft's key is plain "subject_detail" with the class id beside it.
    const std::string note_key = subject ? std::string("subject:") + test::kSubject : key;
    ++n;
    if (c.memo)
      put_note("NM" + std::to_string(n), id, "발표를 잘함", {"메모"}, {note_key}, class_id);
    if (c.note)
      put_note("NN" + std::to_string(n), id, "실험을 설계했다.", {}, {note_key}, class_id);
    if (c.draft) put_draft("D" + std::to_string(n), id, key, "이미 쓴 글입니다.", class_id);
    ToolContext context = room_context(c.room);
    // The fixture's room comes with materials. Unless the row is about them they are cleared, or
    // they could supply the record the row means to leave out.
    if (!c.material_line) without_materials(context);
    const std::string alias = *aliases().alias_of_student(id);
    const ai::ToolOutcome outcome =
        run(context, "write_draft",
            {{"student", alias}, {"section", key}, {"text", "과학 탐구에 성실히 참여함."}});
    EXPECT_EQ(outcome.is_error, !c.written) << outcome.text;
    if (!c.written) {
      EXPECT_NE(outcome.text.find(
                    subject ? "세특은 저장된 이 과목 기록으로만 씁니다."
                            : "기록(save_fact / save_facts)한 뒤 쓰고, 없으면 ask_teacher로"),
                std::string::npos)
          << outcome.text;
      // A refused write must leave no pair behind in the context.
      EXPECT_TRUE(context.wrote.empty());
    }
  }
}

TEST_F(RecordToolsTest, WriteDraftSavesAnAiVersionAndAnswersItsChecks) {
  put_note("N1", "S2", "방송부에서 아침 방송을 맡았다.");
  // The second sentence here comes back word for word in the text written for S2, which is what
  // the duplicate check has to find in another student's draft.
  put_draft("D-PEER", "S4", "behavior",
            "토론 준비에 성실히 참여함. 어려운 친구를 먼저 찾아가 배려함.");
  ToolContext context = room_context(test::kHomeroom);
  // The AI has been shown 학생05 before it writes it.
  ASSERT_TRUE(context.masking->mask_for_chat("정우진"));
  const json answer = run_json(context, "write_draft",
                               {{"student", "학생02"},
                                {"section", "behavior"},
                                {"text",
                                 "방송부 아침 방송을 맡음.\n\n학생05배대회에서 사회를 봄.\n어려운 "
                                 "친구를 먼저 찾아가 배려함."}});
  // The check runs on the text with the real name, where 정우진배대회 is the forbidden word, and the
  // answer puts the alias back.
  EXPECT_EQ(answer.at("forbidden"), json::array({"학생05배대회"}));
  EXPECT_EQ(answer.at("duplicate_sentences"), json::array({"어려운 친구를 먼저 찾아가 배려함."}));
  EXPECT_EQ(answer.at("shown"), kDraftShown);
  EXPECT_EQ(answer.at("over"), false);
  const std::uint64_t limit = answer.at("limit").get<std::uint64_t>();
  const std::string saved = context::latest_draft_text(nullptr, *store_, "S2", "behavior");
  // The text was sent with line breaks and a blank line; it is saved as one paragraph.
  EXPECT_EQ(saved.find('\n'), std::string::npos) << saved;
  EXPECT_NE(saved.find("정우진배대회"), std::string::npos);
  // Bytes are counted on the saved text with real names, not on the aliased text the AI sent,
  // since the two can differ in length.
  EXPECT_EQ(answer.at("bytes"), lint::neis_length(saved).bytes);
  EXPECT_EQ(context.steps.back(), "박서연 · 행동특성 및 종합의견 칸에 씀 · " +
                                      domain::format_thousands(lint::neis_length(saved).bytes) +
                                      " / " + domain::format_thousands(limit) + "B");
  // The saved version: the AI's, kept, with the turn's request and the room's mode.
  const auto drafts = store_->drafts_of_section("behavior");
  const auto own = std::find_if(drafts.begin(), drafts.end(),
                                [](const storage::Draft& d) { return d.student_id == "S2"; });
  ASSERT_NE(own, drafts.end());
  ASSERT_FALSE(own->versions.empty());
  const storage::DraftVersion& version = own->versions.back();
  EXPECT_EQ(version.source, storage::DraftVersionSource::kAi);
  EXPECT_EQ(version.ai_request_id, std::optional<std::string>(test::kRequestId));
  EXPECT_EQ(version.mode, std::optional<std::string>("room"));

  // A second write of the same pair: another version, one `wrote` pair.
  run(context, "write_draft",
      {{"student", "학생02"}, {"section", "behavior"}, {"text", "방송부 활동을 성실히 함."}});
  EXPECT_EQ(context.wrote, std::vector<storage::ChatWroteItem>({{"S2", "behavior"}}));

  // Exactly the limit is not over; one byte more is.
  std::string at_limit;
  while (lint::neis_length(at_limit + "가.").bytes <= limit) at_limit += "가";
  while (lint::neis_length(at_limit + "a.").bytes <= limit) at_limit += "a";
  at_limit += ".";  // the saved text ends in a full stop
  ASSERT_EQ(lint::neis_length(at_limit).bytes, limit);
  EXPECT_EQ(run_json(context, "write_draft",
                     {{"student", "학생02"}, {"section", "behavior"}, {"text", at_limit}})
                .at("over"),
            false);
  EXPECT_EQ(context.steps.back().find("(넘침)"), std::string::npos);
  EXPECT_EQ(run_json(context, "write_draft",
                     {{"student", "학생02"}, {"section", "behavior"}, {"text", at_limit + "a"}})
                .at("over"),
            true);
  EXPECT_EQ(
      context.steps.back().substr(context.steps.back().size() - std::string(" (넘침)").size()),
      " (넘침)");

  // In a student conversation there is no name before the label, and the mode is "agent".
  ToolContext student = student_context("S2");
  // No student is passed: the conversation itself says whose draft it is.
  run(student, "write_draft", {{"section", "behavior"}, {"text", "아침 방송을 맡음."}});
  EXPECT_EQ(student.steps.back().rfind("행동특성 및 종합의견 칸에 씀 · ", 0), 0u)
      << student.steps.back();
}

// Each call breaks the rule under test while a later one is often broken too, so the message shows
// which check ran first: student, section, scope, records, empty text, running job.
TEST_F(RecordToolsTest, WriteDraftRefusesInItsOrderAndSavesNothing) {
  ToolContext context = room_context(test::kHomeroom);
  without_materials(context);
  const auto refusal = [&](const json& arguments) {
    const ai::ToolOutcome outcome = run(context, "write_draft", arguments);
    EXPECT_TRUE(outcome.is_error);
    return outcome.text;
  };
  EXPECT_EQ(refusal({{"student", "학생77"}, {"section", "behavior"}, {"text", "글"}}),
            "그런 학생이 없습니다. [학생 목록]의 학생07 같은 이름을 쓰세요.");
  // Section keys are compared with their case, so "Behavior" is unknown.
  EXPECT_EQ(refusal({{"student", "학생01"}, {"section", "Behavior"}, {"text", "글"}}),
            "section은 behavior·autonomy·career·club 중 하나입니다.");
  // The scope comes before the records check.
  context.draft_allowed = false;
  EXPECT_EQ(refusal({{"student", "학생01"}, {"section", "behavior"}, {"text", "글"}}),
            "초안 쓰기는 설정 → AI → 'AI 보조 범위'가 '초안 허용'일 때만 쓸 수 있습니다. 교사에게 "
            "알려 주세요.");
  context.draft_allowed = true;
  // The records check comes before the empty text.
  EXPECT_NE(refusal({{"student", "학생01"}, {"section", "behavior"}, {"text", " \n "}})
                .find("기록(메모·장면·자료 줄)이 하나도 없습니다"),
            std::string::npos);
  // With one note in place the records check passes, and the same blank text now reaches the next
  // refusal.
  put_note("N1", "S1", "실험을 설계했다.");
  EXPECT_EQ(refusal({{"student", "학생01"}, {"section", "behavior"}, {"text", " \n "}}),
            "text가 비었습니다.");
  {
    // A job of one of the student's conversations refuses; a longer id beginning alike does not.
    auto busy = jobs_.begin("student:S1#01HCHAT0000000000000000009");
    ASSERT_TRUE(busy);
    EXPECT_EQ(refusal({{"student", "학생01"}, {"section", "behavior"}, {"text", "글"}}),
              "그 학생은 지금 다른 작업 중입니다. 잠시 뒤에 다시 부르세요.");
  }
  auto longer = jobs_.begin("student:S10");
  ASSERT_TRUE(longer);
  EXPECT_FALSE(run(context, "write_draft",
                   {{"student", "학생01"}, {"section", "behavior"}, {"text", "실험을 설계함."}})
                   .is_error);
  // One draft, from the write that went through: none of the refused calls left anything behind.
  EXPECT_EQ(store_->drafts_of_section("behavior").size(), 1u);
}

TEST_F(RecordToolsTest, StartBatchDraftsPicksTheStudentsAndSetsOneRequest) {
  put_note("N2", "S2", "방송부 활동");
  put_draft("D4", "S4", "behavior", "이미 쓴 글");
  ToolContext context = room_context(test::kHomeroom);
  without_materials(context);
  // S1, S3, S5 have nothing; S2 has a note; S4 has text.
  const json none =
      run_json(context, "start_batch_drafts",
               {{"section", "behavior"}, {"students", json::array({"학생77", "학생88"})}});
  // Unknown aliases are dropped without an error, and when no one is left no request is set, so a
  // later call can still start one.
  EXPECT_EQ(none, json({{"message", "쓸 학생이 없습니다."},
                        {"need_interview", json::array()},
                        {"started", 0}}));
  EXPECT_FALSE(context.batch);

  const json answer = run_json(context, "start_batch_drafts", {{"section", "behavior"}});
  // S4 appears in neither list: it has text already and overwrite was not asked for. Students
  // without records go to the interview list.
  EXPECT_EQ(answer, json({{"need_interview", json::array({"학생01", "학생03", "학생05"})},
                          {"started", 1},
                          {"students", json::array({"학생02"})}}));
  ASSERT_TRUE(context.batch);
  // The request holds student ids, while the answer to the AI holds aliases.
  EXPECT_EQ(*context.batch,
            (storage::BatchDraftRequest{"behavior", {"S2"}, {"S1", "S3", "S5"}, false}));
  EXPECT_EQ(context.steps.back(), "행동특성 및 종합의견 초안 쓰기 시작 · 1명");
  // The first request is still in the context, and one context takes one request.
  const ai::ToolOutcome second = run(context, "start_batch_drafts", {{"section", "behavior"}});
  EXPECT_TRUE(second.is_error);
  EXPECT_EQ(second.text, "이미 돌고 있는 초안 쓰기가 있습니다. 끝난 뒤에 다시 부르세요.");

  // With overwrite (any non-empty text counts) the student with text is started without records.
  ToolContext again = room_context(test::kHomeroom);
  without_materials(again);
  const json overwrite = run_json(again, "start_batch_drafts",
                                  {{"section", "behavior"},
                                   {"students", json::array({"학생04", "4", "학생02"})},
                                   {"overwrite", "false"}});
  // "4" is no alias and drops out. S4 is started on the strength of its text, though it has no
  // note.
  EXPECT_EQ(overwrite.at("students"), json::array({"학생04", "학생02"}));
  EXPECT_TRUE(again.batch->overwrite);
  // A request is already set in this context, yet the refusal is about the section, so that check
  // comes first.
  EXPECT_EQ(run(again, "start_batch_drafts", {{"section", "subject_detail"}}).text,
            "section은 behavior·autonomy·career·club 중 하나입니다.");
}

TEST_F(RecordToolsTest, TheSchoolsNameIsForbiddenAndAnsweredMasked) {
  put_note("N1", "S2", "방송부 활동");
  ToolContext context = room_context(test::kHomeroom);
  auto shown = context.masking->mask_for_chat("한빛고등학교 축제");
  ASSERT_TRUE(shown);
  // The masked form from the call above is sent back, so the test doesn't build the placeholder
  // itself. The school's name is restored in the saved draft and masked again in the answer.
  const json answer = run_json(context, "write_draft",
                               {{"student", "학생02"},
                                {"section", "behavior"},
                                {"text", shown->text + "에서 방송을 맡음."}});
  EXPECT_EQ(answer.at("forbidden"), json::array({"[학교명]"}));
  EXPECT_NE(context::latest_draft_text(nullptr, *store_, "S2", "behavior").find("한빛고등학교"),
            std::string::npos);
}

// The year's section list with the behavior limit raised to 1,200 bytes.
class ChangedLimitTest : public RecordToolsTest {
 protected:
  // The override is written before the base SetUp runs, so the list is in place when the fixture
  // starts. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/../../assets/sections-2026.json",
                     std::ios::binary);
    std::string sections((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t behavior = sections.find("\"key\": \"behavior\"");
    ASSERT_NE(behavior, std::string::npos);
    // Searching from the behavior key on takes the first limit after it. The match is on exact
    // text, spacing included, so a reformatted asset stops at the ASSERT.
    const std::size_t limit = sections.find("\"bytes\": 900", behavior);
    ASSERT_NE(limit, std::string::npos);
    sections.replace(limit, std::string("\"bytes\": 900").size(), "\"bytes\": 1200");
    write_file("overrides/sections-2026.json", sections);
    RecordToolsTest::SetUp();
  }
};

TEST_F(ChangedLimitTest, TheLimitIsTheYearsSectionList) {
  put_note("N1", "S2", "방송부 활동");
  ToolContext context = room_context(test::kHomeroom);
  const json answer =
      run_json(context, "write_draft",
               {{"student", "학생02"}, {"section", "behavior"}, {"text", "방송부 활동을 함."}});
  // The raised limit has to reach both the answer, as a plain number, and the step line, with its
  // thousands comma.
  EXPECT_EQ(answer.at("limit"), 1200);
  const std::string& step = context.steps.back();
  EXPECT_EQ(step.substr(step.size() - std::string(" / 1,200B").size()), " / 1,200B") << step;
}

}  // namespace
}  // namespace mireudam::chat::tools
