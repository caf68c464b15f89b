// No roster name reaches an AI from a student conversation: stand-in turns and drafting calls
// gather everything a student chat sends (the teacher's message, notes and memos, the material
// lines naming the student, the conversation's turns, its profile and memory) and hand it to the
// chat send step, which masks it in one call with the student's table and sends it through the
// real Claude Code provider (its fake tool) or the real OpenAI-compatible provider (the loopback
// fake server). What the fakes received is scanned for every name form of the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chat/chat_entry_fixture.h"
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

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

constexpr const char* kChat = "01HCHATX100000000000000001";
constexpr const char* kWithheld = "이 문장은 어디에도 보내지 않음";

// Every name form of the data folder: full and former names of every student (the deleted one
// and the one of another class included), the given names of the student and the classmates,
// the teacher, the school and its short form, and the extra term.
const std::vector<std::string> kNameForms = {
    "홍길동", "홍길순", "김철수", "이민수", "박민수", "최하늘", "정지운", "오다른",
    "길동",   "철수",   "민수",   "하늘",   "한지민", "미르고등학교", "미르고", "비밀작전"};

// Homeroom H1 holds 홍길동 (S1, formerly 홍길순), 김철수 (S2, the only 철수), 이민수 (S3) and
// 박민수 (S4) (one given name) and 최하늘 (S5); subject class SUB lists S3, S1, S2; club CLUB
// lists S1 and S5; 오다른 (S7) is in homeroom H2; 정지운 (S6) is deleted.
class StudentTurnLeakTest : public ChatEntryTest {
 protected:
  void SetUp() override {
    {
      auto locked = harness_->store().write();
      storage::RecordStoreState& s = locked.state();
      storage::test::put_roster(s, 1, 1,
                                {{"S1", "홍길동", 1, {"홍길순"}},
                                 {"S2", "김철수", 2},
                                 {"S3", "이민수", 3},
                                 {"S4", "박민수", 4},
                                 {"S5", "최하늘", 5},
                                 {"S6", "정지운", 6, {}, true},
                                 {"S7", "오다른", 7}});
      put_class(s, "H1", storage::ClassKind::kHomeroom, {"S1", "S2", "S3", "S4", "S5"});
      put_class(s, "SUB", storage::ClassKind::kSubject, {"S3", "S1", "S2"});
      put_class(s, "CLUB", storage::ClassKind::kClub, {"S1", "S5"});
      put_class(s, "H2", storage::ClassKind::kHomeroom, {"S7"});
      put_notes(s);
      put_conversation(s);
      put_material(s);
    }
    change_settings([](storage::Settings& s) {
      s.profile.teacher_name = "한지민";
      s.profile.school_name = " 미르고등학교 ";
      s.ai.extra_scrub_terms = {"비밀작전"};
    });
  }

  static void put_class(storage::RecordStoreState& s, const char* id, storage::ClassKind kind,
                        std::vector<std::string> members) {
    storage::Class record = storage::test::make_class(id, std::move(members));
    record.kind = kind;
    if (kind == storage::ClassKind::kSubject) record.subject = "과학";
    ASSERT_TRUE(storage::persist_class_record(s, record));
  }

  static void put_notes(storage::RecordStoreState& s) {
    struct Seed {
      const char* id;
      const char* activity;
      const char* evidence;
      std::vector<std::string> tags;
      std::function<void(storage::Note&)> flag;
    };
    const std::vector<Seed> seeds = {
        {"N1", "홍길동이 김철수와 실험 보고서를 씀", "길동이가 비밀작전 이름으로 발표함", {}, {}},
        {"N2", "메모: 최하늘과 자리를 바꿈", "하늘이가 먼저 제안함", {"메모"}, {}},
        {"N3", "보건실 방문", kWithheld, {},
         [](storage::Note& n) { n.fields.ai_excluded = true; }},
        {"N4", "병원 진료", "건강 기록", {},
         [](storage::Note& n) { n.fields.sensitive = storage::NoteSensitivity::kHealth; }},
        {"N5", "친구에게 들은 일", "박민수가 전해 줌", {},
         [](storage::Note& n) { n.fields.verified = storage::NoteVerification::kReported; }},
    };
    int day = 1;
    for (const Seed& seed : seeds) {
      storage::Note note = storage::test::make_note(seed.id, "S1");
      note.date = "2026-03-0" + std::to_string(day++);
      note.activity = seed.activity;
      note.evidence = seed.evidence;
      note.tags = seed.tags;
      if (seed.flag) seed.flag(note);
      ASSERT_TRUE(storage::persist_note_record(s, note));
    }
  }

  static void put_conversation(storage::RecordStoreState& s) {
    storage::Conversation chat;
    chat.meta = storage::test::meta_of(kChat);
    chat.meta.updated_at = "2026-03-09T09:00:00.000Z";
    chat.student_id = "S1";
    storage::ChatMessage mine;
    mine.id = "M1";
    mine.text = "정지운은 전학 갔고 오다른은 옆 반이에요.";
    storage::ChatMessage theirs;
    theirs.id = "M2";
    theirs.role = storage::ChatRole::kAi;
    theirs.say = "한지민 선생님, 미르고등학교(미르고) 축제에서 길동이는 무엇을 했나요?";
    chat.messages = {mine, theirs};
    chat.profile.role = "학급 반장, 이민수의 짝";
    chat.profile.club = "과학탐구부(최하늘과 함께)";
    storage::ChatMemory memory;
    memory.summary = "홍길동은 박민수와 친하다.";
    memory.rules = {"김철수 이야기는 짧게"};
    chat.memory = memory;
    ASSERT_TRUE(storage::persist_chat_record(s, chat));
  }

  void put_material(storage::RecordStoreState& s) {
    storage::Material record;
    record.meta = storage::test::meta_of("MAT1");
    record.class_id = "H1";
    record.name = "발표 기록";
    ASSERT_TRUE(storage::persist_material_record(s, record));
    const auto text = storage::material_text_path(harness_->state().paths().data_dir, "MAT1");
    std::filesystem::create_directories(text.parent_path());
    std::ofstream(text, std::ios::binary)
        << "홍길\r\n동은 발표 자료를 만들었다.\n"
           "[3쪽 · 홍길동]\n정지운과 오다른이 도왔다.\n\n"
           "[4쪽]\n홍길동의 옛 이름은 홍길순이다.\n다른 학생 이야기\n";
  }

  // The names the scan of `bytes` finds, raw and folded.
  static std::vector<std::string> leaks(const std::string& bytes) {
    std::vector<std::string> found = testing::names_in(bytes, kNameForms);
    auto folded = deid::find_unmasked_names(bytes, kNameForms);
    EXPECT_TRUE(folded);
    if (folded) found.insert(found.end(), folded->begin(), folded->end());
    return found;
  }

  // Every name form is in what the calls put together before masking, and the withheld note's
  // sentence never is.
  void expect_unmasked_texts_hold_every_name() const {
    std::string all;
    for (const testing::StandInSent& sent : script_->sent()) {
      for (const std::string& text : sent.unmasked) all += text + "\n";
    }
    for (const std::string& form : kNameForms) {
      EXPECT_NE(all.find(form), std::string::npos) << form;
    }
    EXPECT_EQ(all.find(kWithheld), std::string::npos);
  }

  json turn() const {
    return {{"input",
             {{"target", {{"kind", "student"}, {"studentId", "S1"}, {"chatId", kChat}}},
              {"teacherMessage", "이민수와 철수가 오늘 도왔어요. 길동이 발표는 어땠나요?"}}}};
  }
  json draft() const {
    return {{"input",
             {{"studentId", "S1"}, {"sectionKey", "autonomy"}, {"mode", "edit"},
              {"chatId", kChat}, {"instruction", "철수, 민수와의 협력을 넣어 주세요"},
              {"basis", "홍길동은 이민수와 함께 발표함"}}}};
  }

  // The turn and the drafting call both answer, each with the withheld notes' warning.
  void run_both() {
    for (const auto& [command, args] : {std::pair{"chat_turn", turn()},
                                        std::pair{"draft_write", draft()}}) {
      const auto reply = ok(command, args);
      ASSERT_TRUE(reply.is_object()) << command;
      ASSERT_EQ(reply.at("warnings").size(), 1u) << reply.dump();
      EXPECT_EQ(reply.at("warnings").at(0).at("code"), "NOTES_EXCLUDED");
      EXPECT_EQ(reply.at("warnings").at(0).at("message"),
                "관찰 기록 3건은 AI로 보내지 않았습니다(민감 정보 1건, AI 제외 1건, 전해 들음 "
                "1건).");
    }
    expect_unmasked_texts_hold_every_name();
  }
};

TEST_F(StudentTurnLeakTest, NothingTheToolReceivesNamesAnyone) {
  install_claude("read-stdin\n" + testing::claude_out(testing::sealed_say("학생A는 발표를 잘함.")));
  run_both();
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const json& run : runs) {
    const std::string received = testing::everything_received(run);
    EXPECT_NE(testing::call_stdin(run).find("학생A"), std::string::npos);
    EXPECT_EQ(leaks(received), std::vector<std::string>{});
    EXPECT_EQ(received.find(kWithheld), std::string::npos);
  }
}

TEST_F(StudentTurnLeakTest, NothingTheServerReceivesNamesAnyone) {
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_NO_FATAL_FAILURE(use_openai_compat(server));
  server.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::openai_answer_body(
                                        testing::sealed_say("학생A는 발표를 잘함."))));
  run_both();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const testing::RecordedRequest& request : requests) {
    std::string received = request.path + "\n" + request.query + "\n" + request.body + "\n";
    for (const auto& [name, value] : request.headers) received += name + ": " + value + "\n";
    EXPECT_NE(request.body.find("학생A"), std::string::npos);
    EXPECT_EQ(leaks(received), std::vector<std::string>{});
    EXPECT_EQ(received.find(kWithheld), std::string::npos);
  }
}

}  // namespace
}  // namespace mireudam::chat::test
