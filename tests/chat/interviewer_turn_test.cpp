// chat_turn with the program's interviewer body, through the real dispatcher, store, job registry
// and send step, against the real Claude Code provider (the fake tool) and the real
// OpenAI-compatible provider (the loopback fake server): what reaches the AI (never a name),
// the reply with the names put back, the notes saved from it, the steps shown, the usage log, a
// stop in the middle, the subject flavour, a failed save and the refusals.
#include "chat/turns/interviewer_turn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chat/chat_entry_fixture.h"
#include "chat/context/internal/chat_sections.h"
#include "chat/prompts/internal/interviewer_texts.h"
#include "chat/sealed_answers.h"
#include "deid/name_matcher.h"
#include "providers/credential_store.h"
#include "storage/material_files.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "support/fake_ai_server.h"
#include "support/fake_tool_calls.h"
#include "support/roster_leak_check.h"
#include "support/store_fixture.h"
#include "text/utf8.h"

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using Op = platform::FaultInjectingFileSystem::Operation;

// The key below repeats this id after the "#", so the two literals have to change together.
constexpr const char* kX1 = "01HCHATX100000000000000001";
// The tests look up progress events, cancel a turn and query the job registry by this key. It
// joins the target kind, the student id and the conversation id.
constexpr const char* kKey = "student:S1#01HCHATX100000000000000001";
// Evidence text of the AI-excluded note N2. It contains no name, so the name scan cannot notice it
// and the tests search for the sentence separately.
constexpr const char* kWithheld = "이 문장은 어디에도 보내지 않음";
constexpr const char* kModel = "claude-sonnet-4-5-20250929";
// Expected for both the room target and the general target, which are refused with the same
// message.
constexpr const char* kRoomLater =
    "반 전체 대화방의 AI는 다음 판(2단계)에서 열립니다. 지금은 왼쪽 명단에서 학생을 골라 대화해 "
    "주세요.";
constexpr const char* kEmptyTurn = "보낼 말이 없습니다. 보기를 고르거나 말을 적어 주세요.";
// The counts follow from put_notes: N2 carries the exclusion flag and N4 holds the sensitive
// expression. Adding or removing a withheld note there changes this text.
constexpr const char* kExcluded =
    "관찰 기록 2건은 AI로 보내지 않았습니다(AI 제외 1건, 민감 표현 1건).";

// Every name form of the data folder: full, former and given names of every student (the deleted
// one and the one of another class included), the teacher, the school, its short form and the
// extra term. 박준's one-syllable given name is left out: "준" is also part of ordinary words of
// the fixed texts ("기준").
const std::vector<std::string> kNameForms = {
    "박준",   "이지우", "지우",         "최민서", "민서",    "최유나", "유나",
    "김하준", "정하준", "하준",         "한도윤", "도윤",    "오세린", "세린",
    "한지민", "지민",   "미르고등학교", "미르고", "비밀작전"};

// Scans the bytes twice, by the test support search and by the program's own matcher, so one name
// can be listed twice; callers only compare the result with an empty list. If the matcher itself
// fails, the expectation records a failure, so a scan that did not run cannot pass as "no names".
std::vector<std::string> leaks(const std::string& bytes) {
  std::vector<std::string> found = testing::names_in(bytes, kNameForms);
  auto folded = deid::find_unmasked_names(bytes, kNameForms);
  EXPECT_TRUE(folded);
  if (folded) found.insert(found.end(), folded->begin(), folded->end());
  return found;
}

// Carries the id of the stored conversation X1, so turns with this target see its history, profile
// and memory.
json student_target() { return {{"kind", "student"}, {"studentId", "S1"}, {"chatId", kX1}}; }

// The subject chat of S1 in C1 (a conversation not stored yet).
json subject_target() { return {{"kind", "student"}, {"studentId", "S1"}, {"classId", "C1"}}; }

// Without files the attachedFileIds field is left out altogether rather than sent as an empty
// array.
json turn_args(const json& target, const std::string& message,
               std::vector<std::string> files = {}) {
  json input = {{"target", target}, {"teacherMessage", message}};
  if (!files.empty()) input["attachedFileIds"] = files;
  return {{"input", input}};
}

// The fake tool's answer: `reply` in the prompt's markers, with the model that answered.
std::string answering(const json& reply) {
  // The script takes its stdin before it answers, because the tests later read the prompt back
  // with call_stdin. The reply is wrapped with the fake nonce; the HTTP test wraps its answer in
  // the same way.
  return "read-stdin\n" +
         testing::claude_out(testing::sealed(testing::kFakeNonce, reply.dump()), kModel);
}

// Reads in binary mode so two snapshots compare byte for byte. A file that cannot be opened gives
// an empty string, which is why the caller first asserts that its snapshot is not empty.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Homeroom H1: 박준 (S1), 이지우 (S2, the only 지우), 최민서 (S3, formerly 최유나), 김하준 (S4)
// and 정하준 (S5) (one given name); subject class C1 (과학) lists S1, S2, S3; club CL lists S1
// and S4; 한도윤 (S6) is deleted; 오세린 (S7) is in homeroom H2. S1 has a memo, a memo kept from
// the AI, a scene and a scene with a sensitive expression; material MAT1 names S1 on two lines
// (once split over a line break), MAT2 waits for AI reading; conversation X1 holds three turns, a
// club draft message and a memory.
class InterviewerTurnTest : public ChatEntryTest {
 protected:
  InterviewerTurnTest() : ChatEntryTest(false, chat_turn_body) {}

  void SetUp() override {
    {
      // The store's write lock lives only to the end of this inner block, so it is released before
      // the settings are changed.
      auto locked = harness_->store().write();
      storage::RecordStoreState& s = locked.state();
      put_students(s);
      put_class(s, "H1", storage::ClassKind::kHomeroom, {"S1", "S2", "S3", "S4", "S5"});
      put_class(s, "C1", storage::ClassKind::kSubject, {"S1", "S2", "S3"});
      put_class(s, "CL", storage::ClassKind::kClub, {"S1", "S4"});
      put_class(s, "H2", storage::ClassKind::kHomeroom, {"S7"});
      put_notes(s);
      put_conversation(s);
      // The first line splits S1's name over a line break, the second names S1 together with S2 by
      // given name, and the last names nobody.
      put_material(s, "MAT1", "모둠 활동 기록", storage::MaterialStatus::kOk,
                   "박\n준이 모둠 발표 자료를 만들었다.\n지우와 박준이 함께 정리했다.\n"
                   "다른 학생 이야기\n");
      // Has no text yet, so a blank message with only this file attached leaves nothing to send;
      // the refusal test depends on that.
      put_material(s, "MAT2", "스캔 원고", storage::MaterialStatus::kNeedsAi, "");
    }
    // The teacher, the school and the extra term set here are the entries of kNameForms that do
    // not come from the roster.
    change_settings([](storage::Settings& s) {
      s.profile.teacher_name = "한지민";
      s.profile.school_name = "미르고등학교";
      s.ai.extra_scrub_terms = {"비밀작전"};
      // With ten minutes allowed, the sleeping tool in the stop test is ended by chat_cancel and
      // not by the time limit.
      s.ai.timeout_sec = 600;
      // Later code writes through s.workbench without checking it, for example to set show_sent,
      // so the optional has to hold a value from here on.
      if (!s.workbench) s.workbench.emplace();
      // The pick is the short model name, while the fake tool reports the longer kModel as the
      // model that answered.
      s.workbench->picks[storage::ProviderId::kClaudeCli] =
          storage::ModelPick{"claude-sonnet-4-5", std::nullopt, false};
    });
  }

  // In a roster entry the optional fourth value lists former names and the fifth marks the student
  // as deleted. Names added here belong in kNameForms too, or the leak scans will not look for
  // them.
  static void put_students(storage::RecordStoreState& s) {
    storage::test::put_roster(s, 1, 1,
                              {{"S1", "박준", 1},
                               {"S2", "이지우", 2},
                               {"S3", "최민서", 3, {"최유나"}},
                               {"S4", "김하준", 4},
                               {"S5", "정하준", 5},
                               {"S6", "한도윤", 6, {}, true},
                               {"S7", "오세린", 7}});
  }

  // Only a subject class gets a subject. That text later appears in the prompt's subject line and
  // as the domain of a note saved from a subject chat. A failed ASSERT leaves only this helper,
  // and SetUp goes on with the next call.
  static void put_class(storage::RecordStoreState& s, const char* id, storage::ClassKind kind,
                        std::vector<std::string> members) {
    storage::Class record = storage::test::make_class(id, std::move(members));
    record.kind = kind;
    if (kind == storage::ClassKind::kSubject) record.subject = "과학";
    ASSERT_TRUE(storage::persist_class_record(s, record));
  }

  // Stores four notes of S1. N1 and N3 may go to the AI, which gives the "2" in the records step;
  // N2 and N4 are held back, which gives the "2" in the NOTES_EXCLUDED warning.
  static void put_notes(storage::RecordStoreState& s) {
    struct Seed {
      const char* id;
      std::vector<std::string> tags;
      const char* activity;
      const char* evidence;
      // Left empty for notes that need no extra field. Calling an empty std::function throws, so
      // the loop tests it first.
      std::function<void(storage::Note&)> flag;
    };
    const std::vector<Seed> seeds = {
        {"N1", {"메모"}, "급식", "박준이 이지우와 배식을 도움", {}},
        {"N2",
         {"메모"},
         "보건실",
         kWithheld,
         [](storage::Note& n) { n.fields.ai_excluded = true; }},
        {"N3", {}, "청소", "박준이 비밀작전 청소를 먼저 시작함", {}},
        {"N4",
         {},
         "상담",
         "최민서(최유나) 곁을 지킴",
         [](storage::Note& n) { n.fields.role = "따돌림을 말리는 역할"; }},
    };
    // Gives the notes the dates 2026-03-01 to 2026-03-04. The zero before the day is fixed text,
    // so the scheme holds for at most nine notes.
    int day = 1;
    for (const Seed& seed : seeds) {
      storage::Note note = storage::test::make_note(seed.id, "S1");
      note.date = "2026-03-0" + std::to_string(day++);
      note.tags = seed.tags;
      note.activity = seed.activity;
      note.evidence = seed.evidence;
      note.fields.section_keys = std::vector<std::string>{"behavior"};
      if (seed.flag) seed.flag(note);
      ASSERT_TRUE(storage::persist_note_record(s, note));
    }
  }

  // Spreads names over the parts of a conversation that can reach a prompt: message text, the AI's
  // own words, answer options and the memory summary. Among them are the deleted student, the one
  // from another class, the teacher and the school's short form.
  static void put_conversation(storage::RecordStoreState& s) {
    storage::Conversation chat;
    chat.meta = storage::test::meta_of(kX1);
    chat.meta.updated_at = "2026-03-09T09:00:00.000Z";
    chat.student_id = "S1";
    storage::ChatMessage m1;
    m1.id = "M1";
    m1.text = "박준이 반장 선거에 나갔어요. 미르고 축제 때도요.";
    storage::ChatMessage m2;
    m2.id = "M2";
    m2.role = storage::ChatRole::kAi;
    m2.say = "한지민 선생님, 박준은 김하준, 정하준과 무엇을 했나요?";
    m2.questions =
        std::vector<storage::ChatQuestion>{{"누구와 했나요?", {"이지우", "오세린"}, false}};
    storage::ChatMessage m3;
    m3.id = "M3";
    m3.text = "한도윤과 함께 했어요.";
    storage::ChatMessage m4;
    m4.id = "M4";
    // This draft exists only as a chat message and no draft record is stored. The prompt therefore
    // reports no existing draft but names "club" as the latest one.
    m4.role = storage::ChatRole::kDraft;
    m4.section_key = "club";
    m4.text = "동아리 초안";
    chat.messages = {m1, m2, m3, m4};
    chat.profile.role = "반장";
    storage::ChatMemory memory;
    // Uses the given name that S4 and S5 share, so it does not point to a single student.
    memory.summary = "박준은 하준이와 친하다.";
    memory.rules = {"문장은 짧게"};
    chat.memory = memory;
    ASSERT_TRUE(storage::persist_chat_record(s, chat));
  }

  // Writes the record through the store and the text straight to the path the program derives from
  // the data folder and the id. Not static, because that folder comes from the harness. Binary
  // mode keeps the line breaks as given.
  void put_material(storage::RecordStoreState& s, const char* id, const char* name,
                    storage::MaterialStatus status, const std::string& text) {
    storage::Material record;
    record.meta = storage::test::meta_of(id);
    storage::Material& body = record;
    body.class_id = "H1";
    body.name = name;
    body.status = status;
    ASSERT_TRUE(storage::persist_material_record(s, record));
    const auto path = storage::material_text_path(harness_->state().paths().data_dir, id);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Names S1 in full, S2 by given name and the teacher. S2 is the only other student in it, which
  // is what lets alias_of_jiwoo take the first label other than A.
  std::string first_message() const {
    return "박준이 지우랑 모둠 발표 자료를 정리했어요. 한지민 선생님도 칭찬했어요.";
  }

  // The label the prompt gives 이지우: the first other student's label in the teacher's message
  // of a run (masking is deterministic for one data folder).
  std::string alias_of_jiwoo() {
    // Finds the label by running a whole turn. The reply has no scenes, so no note is saved, but
    // the run and its usage log lines remain and callers must count from after this call.
    install_claude(answering({{"say", "네"}}));
    const auto before = claude_runs().size();
    ok("chat_turn", turn_args(student_target(), first_message()));
    const auto runs = claude_runs();
    EXPECT_EQ(runs.size(), before + 1);
    const std::string input = testing::call_stdin(runs.back());
    // The heading is searched from the end, so the slice holds the current message and not earlier
    // text of the prompt.
    const std::string message = input.substr(input.rfind("[교사의 이번 말]\n"));
    // Drops the events of this helper turn so that step trails in the calling test start empty.
    harness_->events().clear();
    for (std::size_t at = message.find("학생"); at != std::string::npos;
         at = message.find("학생", at + 1)) {
      // The two Hangul syllables of the label take three bytes each in UTF-8, so its letter is at
      // offset 6 and the whole label is 7 bytes long. For S1 that byte is 'A' and the search goes
      // on; the first B to Z is returned. The size check covers the word at the very end of the
      // message.
      const char letter = at + 6 < message.size() ? message[at + 6] : '\0';
      if (letter >= 'B' && letter <= 'Z') return message.substr(at, 7);
    }
    // The test is already marked as failed here; the value returned below only lets the caller run
    // on.
    ADD_FAILURE() << message;
    return "학생?";
  }

  // A log folder that does not exist yields no lines instead of an exception, because the error
  // code takes the failure. The refusal test relies on this when it expects an empty log.
  std::vector<json> log_lines() const {
    std::vector<json> lines;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(harness_->state().paths().ai_log_dir, ignored)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    }
    return lines;
  }

  std::vector<storage::Note> notes_of_s1() const {
    return harness_->store().notes_of_student("S1");
  }

  // A short form of each step sent: the step's `now`, or "model" for a model update.
  std::vector<std::string> step_trail(const std::string& key) const {
    // An event that is neither a step nor a model update is added in full, so an unexpected one
    // shows up in the failed comparison instead of vanishing.
    std::vector<std::string> trail;
    for (const json& event : progress(key)) {
      trail.push_back(event.contains("step")    ? event["step"]["now"].get<std::string>()
                      : event.contains("model") ? "model"
                                                : event.dump());
    }
    return trail;
  }

  // The system text a run read from its run folder.
  static std::string system_text_of(const json& run) {
    // The file is looked up in the first listing and then in the second. If neither has it the
    // result is empty, which then fails the comparison with the expected system text.
    for (const char* listing : {"files", "parentFiles"}) {
      if (auto text = testing::call_file(run, listing, "system-prompt.txt")) return *text;
    }
    return std::string();
  }

  // The scan of everything every run of the fake received.
  void expect_no_name_reached_the_tool() const {
    // Covers every run so far in the test, the label helper's run included. With no runs the loop
    // checks nothing.
    for (const json& run : claude_runs()) {
      const std::string received = testing::everything_received(run);
      // Requires S1's label in the prompt, so a run that received nothing cannot pass the name
      // scan by being empty.
      EXPECT_NE(testing::call_stdin(run).find("학생A"), std::string::npos);
      EXPECT_EQ(leaks(received), std::vector<std::string>{});
      EXPECT_EQ(received.find(kWithheld), std::string::npos);
    }
  }

  // The first turn of check 4 and its reply.
  ordered_json first_turn(const std::string& alias) {
    install_claude(answering({
        {"say", "학생A가 " + alias + "와 자료를 정리했군요."},
        {"questions",
         {{{"text", "학생A는 " + alias + "와 무엇을 맡았나요?"},
           {"options", {"발표", "자료 정리", "잘 모르겠어요"}},
           {"multi", false}}}},
        {"captured",
         {{{"section", "autonomy"},
           {"scene", "모둠 발표 자료 정리"},
           {"detail", "학생A가 " + alias + "와 모둠 발표 자료를 정리함"}}}},
        {"profile", {{"role", "학습부장"}}},
        {"ready", {"autonomy"}},
    }));
    return ok("chat_turn", turn_args(student_target(), first_message(), {"MAT1"}));
  }
};

TEST_F(InterviewerTurnTest, ATurnEndToEndThroughClaudeCode) {
  const std::string alias = alias_of_jiwoo();
  // Counted after the label helper's turn, which has written log lines of its own.
  const std::size_t lines_before = log_lines().size();
  const ordered_json reply = first_turn(alias);
  ASSERT_TRUE(reply.is_object());
  expect_no_name_reached_the_tool();

  // The prompt: the flavour's texts, the memory and the material lines, the attached file.
  const std::string input = testing::call_stdin(claude_runs().back());
  EXPECT_EQ(system_text_of(claude_runs().back()),
            interviewer_system_text(InterviewFlavour::kHomeroom));
  EXPECT_NE(input.find(std::string(interviewer_output_format(InterviewFlavour::kHomeroom))),
            std::string::npos);
  EXPECT_NE(input.find("[이 메시지에 붙인 파일] 자료1 「모둠 활동 기록」"), std::string::npos);
  // MAT1's first line has S1's name broken over two lines. Finding the label right after the
  // bullet shows that the name was recognised across the break.
  EXPECT_NE(input.find("(모둠 활동 기록)\n- 학생A"), std::string::npos) << input;
  EXPECT_NE(input.find("[작성 기준] (이 대화에서 교사가 정한 것. 지킨다)\n- 문장은 짧게"),
            std::string::npos);
  EXPECT_NE(input.find("[이미 있는 초안] 없음 / [가장 최근 초안] club"), std::string::npos);

  const ordered_json expected_questions = ordered_json::parse(
      R"([{"text":"박준은 이지우와 무엇을 맡았나요?","options":["발표","자료 정리"],"multi":false}])");
  // Particles are fitted to the restored name: 가 after S1's label becomes 이 and 는 becomes 은,
  // because the name ends in a consonant. S2's name ends in a vowel, so 와 stays.
  EXPECT_EQ(reply.at("say"), "박준이 이지우와 자료를 정리했군요.");
  EXPECT_EQ(reply.at("questions"), expected_questions);
  EXPECT_EQ(reply.at("captured"),
            ordered_json::parse(R"([{"sectionKey":"autonomy","scene":"모둠 발표 자료 정리",
                            "detail":"박준이 이지우와 모둠 발표 자료를 정리함"}])"));
  EXPECT_EQ(reply.at("profile"), json::parse(R"({"role":"학습부장"})"));
  EXPECT_EQ(reply.at("ready"), json::array({"autonomy"}));
  EXPECT_FALSE(reply.contains("action"));
  // The text as sent is returned only with show_sent on, which the HTTP turn in the next test
  // sets.
  EXPECT_FALSE(reply.contains("sent"));
  // S2 appears in the text, the question and the scene but is reported once, ahead of the notice
  // about withheld notes.
  EXPECT_EQ(reply.at("warnings"),
            json::array({{{"code", "OTHER"},
                          {"message", "다른 학생 이름이 들어 있어요: 이지우. 맞는지 확인해 주세요."}},
                         {{"code", "NOTES_EXCLUDED"}, {"message", kExcluded}}}));

  ASSERT_EQ(reply.at("savedNoteIds").size(), 1u);
  const auto saved = harness_->store().notes_by_ids(
      std::vector<std::string>{reply.at("savedNoteIds").at(0).get<std::string>()});
  ASSERT_EQ(saved.size(), 1u);
  const storage::Note& note = saved[0];
  EXPECT_EQ(note.student_id, "S1");
  // Compared with the store's own clock, so the check does not depend on the machine's date.
  EXPECT_EQ(note.date, context::today_text(harness_->store().context().clock));
  EXPECT_EQ(note.domain, "자율");
  EXPECT_EQ(note.activity, "모둠 발표 자료 정리");
  EXPECT_EQ(note.evidence, "박준이 이지우와 모둠 발표 자료를 정리함");
  EXPECT_EQ(note.tags, std::vector<std::string>{"대화"});
  // A homeroom chat leaves the note's class empty, although the usage log lines below record H1.
  EXPECT_EQ(note.class_id, std::nullopt);
  EXPECT_EQ(note.fields.section_keys, std::vector<std::string>{"autonomy"});

  // The count 2 stands for N1 and N3. The model update comes twice, once before sending and once
  // when the answer has started.
  EXPECT_EQ(step_trail(kKey),
            (std::vector<std::string>{"기록 2건 읽는 중", "이름을 가리고 보내는 중", "model",
                                      "Claude에 보내는 중", "답 쓰는 중", "model", "답 읽는 중",
                                      "기록 저장하는 중"}));
  EXPECT_EQ(progress(kKey).back()["step"]["done"], "기록 1건 저장함");
  // Equal sizes mean that no event was sent under another key.
  EXPECT_EQ(progress().size(), progress(kKey).size());

  const auto lines = log_lines();
  // One turn writes two lines, "prepared" first and "completed" after it.
  ASSERT_EQ(lines.size(), lines_before + 2);
  for (std::size_t i = lines_before; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].at("status"), i == lines_before ? "prepared" : "completed");
    EXPECT_EQ(lines[i].at("templateId"), "workbench.interview");
    EXPECT_EQ(lines[i].at("sectionKey"), "chat");
    EXPECT_EQ(lines[i].at("studentId"), "S1");
    EXPECT_EQ(lines[i].at("classId"), "H1");
  }
}

TEST_F(InterviewerTurnTest, ThePagesPartAndTheNextTurn) {
  const std::string alias = alias_of_jiwoo();
  const ordered_json first = first_turn(alias);
  ASSERT_TRUE(first.is_object());
  const std::size_t notes_after_first = notes_of_s1().size();

  // The page stores the exchange and the reply's profile.
  json messages = ok("chat_get", {{"target", student_target()}}).at("messages");
  // The turn leaves the conversation itself to the page, so the test adds both messages and saves
  // the full list. Without this the next prompt would lack the exchange.
  messages.push_back({{"id", "M5"},
                      {"at", "2026-03-10T09:00:00.000Z"},
                      {"role", "me"},
                      {"text", first_message()}});
  messages.push_back({{"id", "M6"},
                      {"at", "2026-03-10T09:00:05.000Z"},
                      {"role", "ai"},
                      {"say", first.at("say")},
                      {"questions", first.at("questions")}});
  ok("chat_save", {{"input",
                    {{"target", student_target()},
                     {"messages", messages},
                     {"profile", first.at("profile")},
                     {"idk", 0}}}});

  // The first scene repeats the detail saved by the first turn under another scene title, so it
  // has to be dropped as a duplicate. Only the career scene is new, hence one saved note and one
  // returned scene.
  install_claude(answering({
      {"say", "좋아요."},
      {"captured",
       {{{"section", "autonomy"},
         {"scene", "다시"},
         {"detail", "학생A가 " + alias + "와 모둠 발표 자료를 정리함"}},
        {{"section", "career"}, {"scene", "발표"}, {"detail", "학생A가 발표를 맡음"}}}},
  }));
  const ordered_json second = ok("chat_turn", turn_args(student_target(), "발표"));
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second.at("savedNoteIds").size(), 1u);
  EXPECT_EQ(second.at("captured"),
            ordered_json::parse(
                R"([{"sectionKey":"career","scene":"발표","detail":"박준이 발표를 맡음"}])"));
  // This reply carries no profile; the value comes from the one chat_save stored.
  EXPECT_EQ(second.at("profile"), json::parse(R"({"role":"학습부장"})"));
  EXPECT_EQ(notes_of_s1().size(), notes_after_first + 1);

  const std::string input = testing::call_stdin(claude_runs().back());
  const std::size_t history = input.find("[최근 대화]\n");
  const std::size_t history_end = input.find("\n\n[연속 '잘 모르겠어요']");
  ASSERT_NE(history, std::string::npos);
  ASSERT_NE(history_end, std::string::npos);
  const std::string recent = input.substr(history, history_end - history);
  // Takes the last teacher line of the history, and the +1 below skips the line break before it.
  // The tail then starts with the stored message M5 and includes the AI's answer M6.
  const std::size_t last_teacher = recent.rfind("\n교사: ");
  ASSERT_NE(last_teacher, std::string::npos);
  const std::string tail = recent.substr(last_teacher + 1);
  EXPECT_TRUE(tail.starts_with("교사: 학생A")) << tail;
  EXPECT_NE(tail.find("\nAI: 학생A"), std::string::npos) << tail;
  EXPECT_NE(tail.find(alias), std::string::npos) << tail;
  // Stored options are shown in one pair of brackets, joined by slashes.
  EXPECT_NE(tail.find("[발표/자료 정리]"), std::string::npos) << tail;
  // The note saved by the first turn is now part of the prompt, with its name masked again.
  EXPECT_NE(input.find("- (autonomy) 모둠 발표 자료 정리: 학생A"), std::string::npos);
  expect_no_name_reached_the_tool();

  // The same turn through the HTTP provider, with the text as sent shown.
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kOpenaiCompat, "sk-test"));
  change_settings([&](storage::Settings& s) {
    s.ai.default_provider = storage::ProviderId::kOpenaiCompat;
    s.ai.openai_compat_base_url = server.base_url();
    s.ai.models[storage::ProviderId::kOpenaiCompat] = "m1";
    // Safe to write without a check only because SetUp filled the workbench settings.
    s.workbench->show_sent = true;
  });
  server.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::openai_answer_body(testing::sealed(
                                        testing::kFakeNonce, R"({"say":"학생A 좋아요."})"))));
  const ordered_json over_http = ok("chat_turn", turn_args(student_target(), "발표"));
  ASSERT_TRUE(over_http.is_object());
  EXPECT_EQ(over_http.at("say"), "박준 좋아요.");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Path, query, body and headers are all joined, so a name in any part of the request would be
  // found.
  std::string received = requests[0].path + "\n" + requests[0].query + "\n" + requests[0].body;
  for (const auto& [name, value] : requests[0].headers) received += "\n" + name + ": " + value;
  EXPECT_EQ(leaks(received), std::vector<std::string>{});
  EXPECT_EQ(received.find(kWithheld), std::string::npos);
  const json sent_messages = json::parse(requests[0].body).at("messages");
  ASSERT_EQ(sent_messages.size(), 2u);
  const std::string sent = over_http.at("sent");
  // The shown text has to equal what the server received: the system message without its trailing
  // white space, a blank line, then the user message.
  EXPECT_EQ(
      sent,
      std::string(text::trim_white_space_end(sent_messages[0].at("content").get<std::string>())) +
          "\n\n" + sent_messages[1].at("content").get<std::string>());
  EXPECT_EQ(leaks(sent), std::vector<std::string>{});
}

// The student's given name written by the teacher (「준이는」) shares the student's label; the
// reply gives it back as it was written where it keeps what followed it, and the student's full
// name where it names the student.
TEST_F(InterviewerTurnTest, TheStudentsGivenNameComesBackAsTheTeacherWroteIt) {
  // The teacher's short form with 이는 turns into the label plus 이는. Where the reply keeps that
  // ending the short form returns; where the label is followed by plain 는, the full name returns
  // with 은.
  install_claude(answering({{"say", "학생A이는 발표 자료를 잘 정리했네요. 학생A는 꼼꼼하네요."}}));
  const ordered_json reply =
      ok("chat_turn", turn_args(student_target(), "준이는 발표 자료를 정리했어요. 박준은 꼼꼼해요."));
  ASSERT_TRUE(reply.is_object()) << reply.dump();
  EXPECT_EQ(reply.at("say"), "준이는 발표 자료를 잘 정리했네요. 박준은 꼼꼼하네요.");
  // The warnings field may be absent, and the one about withheld notes may appear. Only a warning
  // about another student would be wrong here.
  for (const auto& warning : reply.value("warnings", json::array())) {
    EXPECT_NE(warning.at("code"), "OTHER") << warning.dump();  // nobody else named
  }
  expect_no_name_reached_the_tool();
}

TEST_F(InterviewerTurnTest, AStopInTheMiddleSavesNothingAndFreesTheConversation) {
  // The tool starts a grandchild and then sleeps, so the turn is still open when it is cancelled
  // and there is more than one process to end.
  install_claude("read-stdin\ngrandchild group 60000\nlog\nsleep 60000\n");
  const auto chat_file = harness_->root() / "data" / "chats" / (std::string(kX1) + ".json");
  const std::string before = file_bytes(chat_file);
  // Two unreadable files would compare as equal, so the first snapshot must have content.
  ASSERT_FALSE(before.empty());
  const std::size_t notes_before = notes_of_s1().size();

  auto turn = start("chat_turn", turn_args(student_target(), first_message()));
  // Waits until the tool has started, so the cancel reaches a running process and not an earlier
  // step of the turn.
  ASSERT_TRUE(wait_for_claude_runs(1)) << turn.get().json();
  EXPECT_EQ(ok("chat_cancel", {{"targetKey", kKey}}), nullptr);
  const dispatch::CommandReply stopped = turn.get();
  ASSERT_FALSE(stopped.ok());
  const auto error = ordered_json::parse(stopped.json());
  EXPECT_EQ(error.at("code"), "CANCELLED");
  EXPECT_EQ(error.at("message"), "취소했습니다.");
  // Checks the processes themselves, since a CANCELLED reply alone does not show that the tool and
  // its grandchild are gone.
  EXPECT_TRUE(testing::pids_end_within(claude_runs(), 6));
  EXPECT_EQ(notes_of_s1().size(), notes_before);
  EXPECT_EQ(file_bytes(chat_file), before);
  ASSERT_FALSE(log_lines().empty());
  EXPECT_EQ(log_lines().back().at("status"), "cancelled");
  EXPECT_FALSE(jobs().running(kKey));

  // A second turn in the same conversation would be refused as busy if the cancelled job still
  // held the key.
  install_claude(answering({{"say", "네"}}));
  EXPECT_EQ(ok("chat_turn", turn_args(student_target(), "다시요")).at("say"), "네");
}

TEST_F(InterviewerTurnTest, TheSubjectFlavour) {
  // The reply deliberately uses homeroom values. In a subject chat the "behavior" scene is filed
  // under "subject:C1", "behavior" is dropped from the ready list and the profile is ignored.
  install_claude(answering({
      {"say", "실험을 잘했네요."},
      {"captured",
       {{{"section", "behavior"}, {"scene", "실험"}, {"detail", "학생A가 가설을 세움"}}}},
      {"profile", {{"role", "과학부장"}}},
      {"ready", {"behavior", "subject_detail"}},
  }));
  const std::size_t lines_before = log_lines().size();
  const ordered_json reply = ok("chat_turn", turn_args(subject_target(), "실험 시간이었어요"));
  ASSERT_TRUE(reply.is_object());
  const std::string input = testing::call_stdin(claude_runs().back());
  EXPECT_EQ(system_text_of(claude_runs().back()),
            interviewer_system_text(InterviewFlavour::kSubject));
  EXPECT_NE(input.find(std::string(interviewer_output_format(InterviewFlavour::kSubject))),
            std::string::npos);
  EXPECT_NE(input.find("[과목] 과학\n\n[학생] 학생A · 과학 수업"), std::string::npos);
  expect_no_name_reached_the_tool();

  EXPECT_EQ(reply.at("profile"), json::object());
  EXPECT_EQ(reply.at("ready"), json::array({"subject_detail"}));
  ASSERT_EQ(reply.at("savedNoteIds").size(), 1u);
  const auto saved = harness_->store().notes_by_ids(
      std::vector<std::string>{reply.at("savedNoteIds").at(0).get<std::string>()});
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].fields.section_keys, std::vector<std::string>{"subject:C1"});
  EXPECT_EQ(saved[0].class_id, "C1");
  EXPECT_EQ(saved[0].domain, "과학");
  EXPECT_EQ(saved[0].evidence, "박준이 가설을 세움");

  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), lines_before + 2);
  EXPECT_EQ(lines.back().at("templateId"), "workbench.subject.interview");
  // The conversation has no id yet, so the key is built from the student and the class alone.
  const std::string key =
      chat_conversation_key(storage::ChatTarget::student("S1", std::string("C1"), std::nullopt));
  EXPECT_EQ(progress().size(), progress(key).size());
  EXPECT_EQ(step_trail(key).back(), "기록 저장하는 중");
}

TEST_F(InterviewerTurnTest, AFailedSaveKeepsTheNotesBeforeIt) {
  install_claude(answering({
      {"say", "세 장면이네요."},
      {"captured",
       {{{"section", "behavior"}, {"scene", "하나"}, {"detail", "첫 사실"}},
        {{"section", "club"}, {"scene", "둘"}, {"detail", "둘째 사실"}},
        {{"section", "career"}, {"scene", "셋"}, {"detail", "셋째 사실"}}}},
  }));
  const std::size_t notes_before = notes_of_s1().size();
  const int renames = harness_->files().calls(Op::kRename);
  // Lets one rename pass and fails the next with a full disk. The first note is stored, the second
  // fails and the third is never tried, which gives exactly two rename calls below.
  harness_->files().inject_failure(Op::kRename, ENOSPC, 1, 1);
  const ordered_json error = refused("chat_turn", turn_args(student_target(), "세 가지요"));
  EXPECT_EQ(harness_->files().calls(Op::kRename), renames + 2);
  harness_->files().clear();
  EXPECT_EQ(error.at("code"), "UNKNOWN");
  EXPECT_FALSE(error.at("message").get<std::string>().empty());
  EXPECT_EQ(error.at("retryable"), false);
  EXPECT_FALSE(error.contains("action"));
  const auto notes = notes_of_s1();
  // Notes are saved one by one and not rolled back, so the first one stays even though the turn as
  // a whole is refused.
  ASSERT_EQ(notes.size(), notes_before + 1);
  std::vector<std::string> evidence;
  for (const storage::Note& note : notes) evidence.push_back(note.evidence);
  EXPECT_NE(std::find(evidence.begin(), evidence.end(), "첫 사실"), evidence.end());
  EXPECT_FALSE(jobs().running(kKey));
  // The saving step is missing from the trail when a save fails, so the last step shown is the
  // reading of the answer.
  EXPECT_EQ(step_trail(kKey).back(), "답 읽는 중");

  // A reply without scenes shows no saving step.
  harness_->events().clear();
  install_claude(answering({{"say", "네"}, {"captured", json::array()}}));
  ok("chat_turn", turn_args(student_target(), "그렇죠"));
  EXPECT_EQ(step_trail(kKey).back(), "답 읽는 중");
}

TEST_F(InterviewerTurnTest, Refusals) {
  install_claude(answering({{"say", "네"}}));
  for (const json& target :
       {json{{"kind", "room"}, {"classId", "H1"}}, json{{"kind", "general"}, {"chatId", kX1}}}) {
    SCOPED_TRACE(target.dump());
    const ordered_json error = refused("chat_turn", turn_args(target, "안녕하세요"));
    EXPECT_EQ(error.at("code"), "UNKNOWN");
    EXPECT_EQ(error.at("message"), kRoomLater);
    // The refusal must not leave a job registered for the room.
    EXPECT_FALSE(jobs().scope_running("room:H1"));
  }
  // These targets are turned down before the records step, so neither a step nor a tool run
  // exists.
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(claude_runs().empty());

  // An empty message whose only file still waits for AI reading, after the records step.
  const ordered_json empty = refused("chat_turn", turn_args(student_target(), " ", {"MAT2"}));
  EXPECT_EQ(empty.at("code"), "UNKNOWN");
  EXPECT_EQ(empty.at("message"), kEmptyTurn);
  // The records are read before the message is found to be empty, so this one step is still shown.
  EXPECT_EQ(step_trail(kKey), std::vector<std::string>{"기록 2건 읽는 중"});
  EXPECT_TRUE(claude_runs().empty());

  // With the assist scope off the records step is all there is.
  harness_->events().clear();
  change_settings([](storage::Settings& s) { s.ai.scope = storage::AiScope::kOff; });
  const ordered_json off = refused("chat_turn", turn_args(student_target(), "안녕하세요"));
  EXPECT_EQ(off.at("code"), "SCOPE_DENIED");
  EXPECT_EQ(step_trail(kKey), std::vector<std::string>{"기록 2건 읽는 중"});
  EXPECT_TRUE(claude_runs().empty());
  // A turn stopped by the scope does not even write a "prepared" line.
  EXPECT_TRUE(log_lines().empty());
  EXPECT_FALSE(jobs().running(kKey));

  // The clipboard provider cannot hold a conversation.
  change_settings([](storage::Settings& s) {
    // The scope is opened again so that the refusal below comes from the provider and not from the
    // scope.
    s.ai.scope = storage::AiScope::kDraftAllowed;
    s.ai.default_provider = storage::ProviderId::kClipboard;
  });
  const ordered_json clipboard = refused("chat_turn", turn_args(student_target(), "안녕하세요"));
  EXPECT_EQ(clipboard.at("code"), "NOT_INSTALLED");
  EXPECT_EQ(clipboard.at("action"), "recheck");
  EXPECT_TRUE(claude_runs().empty());
}

TEST_F(InterviewerTurnTest, ATurnBesideADraftOfTheSameConversationIsBusy) {
  install_claude(answering({{"say", "초안"}}));
  script_->hold = std::make_shared<testing::StandInHold>();
  // The draft names the same chat id, so its job takes the same key as the turn.
  auto draft = start(
      "draft_write",
      {{"input",
        {{"studentId", "S1"}, {"sectionKey", "autonomy"}, {"mode", "new"}, {"chatId", kX1}}}});
  // Without this wait the turn could register first, and the draft would be the one refused.
  ASSERT_TRUE(script_->hold->wait_for_waiting(1));
  const ordered_json busy = refused("chat_turn", turn_args(student_target(), "안녕하세요"));
  EXPECT_EQ(busy.at("code"), "UNKNOWN");
  EXPECT_EQ(busy.at("message"), std::string(kChatJobBusy));
  // The refused turn must not release the key, which still belongs to the draft.
  EXPECT_TRUE(jobs().running(kKey));
  // The hold has to be released before draft.get(), which waits for the draft to finish.
  script_->hold->release();
  EXPECT_TRUE(draft.get().ok());
  EXPECT_FALSE(jobs().running(kKey));
}

}  // namespace
}  // namespace mireudam::chat::test
