// The personal forms teachers write, through a student conversation to an AI, over the school of
// tests/fixtures/privacy/school.json: three classes of 90 students whose given names are also
// words (바다, 구름, 가을, 하늘), one syllable long (훈, 현, 결), after a two-syllable surname
// (남궁민서, 황보선우) or shared across classes (서연, 다온), former names, a school written by
// its distinctive part alone, e-mails and phone numbers with separators around every part, names
// glued to Hangul, in NFD and with format characters, and every ending the masking knows. A chat
// turn, a drafting call, the compactions and the agent's turns send it through the real Claude
// Code and Codex providers (the fake tool) and the real OpenAI-compatible and Gemini providers
// (the loopback fake server); every byte the fakes received is searched for every personal form
// of the fixture, raw, JSON-decoded, percent-decoded, and after NFC, NFKC and the removal of
// format characters, and each road prints the bytes it captured and the forms found. The agent's
// server answers echo the masked lines it read, and what comes back must read as the teacher wrote
// it; no stored record of the fixture changes (a drafting call's own draft aside). A page
// picture sent for transcription is cut out of the captured bytes and read again by an
// independent OCR program, which must find no name, number or phone digits on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/log_capture.h"
#include "chat/agent/agent_turn.h"
#include "chat/chat_entry_fixture.h"
#include "chat/school_fixture.h"
#include "chat/sealed_answers.h"
#include "commands/all_commands.h"
#include "deid/name_matcher.h"
#include "domain/material_workers.h"
#include "ocr/picture_codec.h"
#include "providers/credential_store.h"
#include "state/app_state.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "support/fake_ai_server.h"
#include "support/fake_tool_calls.h"
#include "support/roster_leak_check.h"
#include "support/second_reading.h"
#include "support/store_fixture.h"
#include "util/base64.h"

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;

constexpr const char* kChat = "01HCHATP100000000000000001";
constexpr const char* kLongChat = "01HCHATP100000000000000002";
constexpr const char* kGeneralChat = "01HCHATP100000000000000003";

// Full names (three syllables or more) are also searched in the folded, separator-tolerant way;
// the shorter forms only as written, since their syllables stand in ordinary text too.
const std::vector<std::string>& full_forms() { return school_fixture().full_forms; }

std::vector<std::string> all_forms() {
  std::vector<std::string> forms = school_fixture().full_forms;
  const std::vector<std::string>& shorter = school_fixture().short_forms;
  forms.insert(forms.end(), shorter.begin(), shorter.end());
  return forms;
}

// The forms of a personal text that may not leave: every normalisation the receiving side might
// apply, so a name split by a format character or decomposed still counts.
std::string normalized(const std::string& bytes, const icu::Normalizer2* form) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(bytes);
  icu::UnicodeString out = form->normalize(in, status);
  std::string utf8;
  if (U_SUCCESS(status)) out.toUTF8String(utf8);
  return utf8;
}

std::string without_format_characters(const std::string& bytes) {
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(bytes);
  icu::UnicodeString out;
  for (int32_t i = 0; i < in.length();) {
    const UChar32 c = in.char32At(i);
    if (u_charType(c) != U_FORMAT_CHAR) out.append(c);
    i += U16_LENGTH(c);
  }
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::vector<std::string> leaks(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  EXPECT_TRUE(U_SUCCESS(status));
  const std::vector<std::string> views = {bytes, normalized(bytes, nfc), normalized(bytes, nfkc),
                                          without_format_characters(normalized(bytes, nfkc))};
  static const std::vector<std::string> forms = all_forms();
  static const std::vector<std::string> decomposed = [&] {
    std::vector<std::string> out;
    for (const std::string& form : forms) out.push_back(normalized(form, nfd));
    return out;
  }();
  // The folded, separator-tolerant search of the full names, its pattern built once.
  static const auto matcher = deid::build_name_matcher(full_forms());
  EXPECT_TRUE(matcher);
  if (!matcher) return {"(no matcher)"};
  std::vector<std::string> found;
  for (const std::string& view : views) {
    for (const std::string& form : testing::names_in(view, forms)) found.push_back(form);
    for (const std::string& form : testing::names_in(view, decomposed)) found.push_back(form);
    const std::vector<std::string> folded = deid::find_unmasked_names(view, *matcher);
    found.insert(found.end(), folded.begin(), folded.end());
  }
  return found;
}

// Bytes that left the PC, with every JPEG cut out of them: base64 in a text, its slashes
// JSON-escaped or not. The text keeps a mark where each one stood.
struct CutCapture {
  std::string text;
  std::vector<std::string> jpegs;
};

void cut_pictures(const std::string& bytes, CutCapture& out) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t at = std::min(bytes.find("/9j/", pos), bytes.find("\\/9j\\/", pos));
    if (at == std::string::npos) {
      out.text.append(bytes, pos);
      break;
    }
    out.text.append(bytes, pos, at - pos);
    std::size_t end = at;
    std::string base64;
    while (end < bytes.size()) {
      const char c = bytes[end];
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') {
        base64.push_back(c);
        ++end;
      } else if (c == '\\' && end + 1 < bytes.size() && bytes[end + 1] == '/') {
        base64.push_back('/');
        end += 2;
      } else {
        break;
      }
    }
    if (auto decoded = util::base64_decode(base64); decoded && decoded->starts_with("\xFF\xD8")) {
      out.jpegs.push_back(std::move(*decoded));
      out.text += "<picture>";
    } else {
      out.text.append(bytes, at, end - at);
    }
    pos = end;
  }
}

CutCapture cut_pictures(const std::string& bytes) {
  CutCapture out;
  cut_pictures(bytes, out);
  return out;
}

// Everything a fake tool's call received, its standard input and files decoded rather than left
// in the log's base64; a file that is a JPEG is one of the pictures.
CutCapture received_by(json call) {
  CutCapture out;
  cut_pictures(testing::call_stdin(call) + "\n", out);
  for (const char* listing : {"files", "parentFiles"}) {
    for (auto& [name, entry] : call.at(listing).items()) {
      out.text += name + "\n";
      if (!entry.contains("base64")) continue;
      std::string content = util::base64_decode(entry.at("base64").get<std::string>()).value_or("");
      entry.erase("base64");
      if (content.starts_with("\xFF\xD8")) {
        out.jpegs.push_back(std::move(content));
        out.text += "<picture>\n";
      } else {
        cut_pictures(content + "\n", out);
      }
    }
  }
  call.erase("stdin");
  cut_pictures(call.dump() + "\n", out);
  return out;
}

std::string request_bytes(const testing::RecordedRequest& request) {
  std::string received =
      request.method + " " + request.path + "\n" + request.query + "\n" + request.body + "\n";
  for (const auto& [name, value] : request.headers) received += name + ": " + value + "\n";
  return received;
}

// The pupils of the rendered page tests/fixtures/ocr/pages/bordered.jpg (학번 20307 김민준, 박서연,
// the phone 010-2345-6789) and every form above, searched in what a second OCR reads.
std::vector<std::string> picture_forms() {
  std::vector<std::string> forms = {"김민준", "민준", "박서연", "서연", "20307", "20311", "2345", "6789"};
  const std::vector<std::string> school = all_forms();
  forms.insert(forms.end(), school.begin(), school.end());
  return forms;
}

// The forms a second reading of `jpeg` (every quarter turn, three layouts) finds, NFC and white
// space removed.
std::vector<std::string> forms_read_on(const std::string& jpeg) {
  auto picture = ocr::decode_picture(jpeg);
  EXPECT_TRUE(picture);
  if (!picture) return {"(not a picture)"};
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::string read;
  for (const std::string& text : mireudam::test::second_readings(*picture)) {
    for (const char c : normalized(text, nfc)) {
      if (!std::isspace(static_cast<unsigned char>(c))) read.push_back(c);
    }
  }
  std::vector<std::string> found;
  for (const std::string& form : picture_forms()) {
    if (read.find(form) != std::string::npos) found.push_back(form);
  }
  return found;
}

// The school of the fixture (S1 유다온 of H1 is the conversation's student), its teacher and
// school set, S1's conversation with the personal forms in the teacher's and the AI's lines.
class PersonalFormsLeakTest : public ChatEntryTest {
 protected:
  PersonalFormsLeakTest() = default;
  explicit PersonalFormsLeakTest(testing::RegisterCommands register_commands)
      : ChatEntryTest(false, {}, std::move(register_commands)) {}

  void SetUp() override {
    {
      auto locked = harness_->store().write();
      storage::RecordStoreState& s = locked.state();
      put_school(s);
      put_conversation(s);
    }
    change_settings([](storage::Settings& s) {
      s.profile.teacher_name = school_fixture().teacher;
      s.profile.school_name = school_fixture().school;
    });
  }

  // Whatever the roads sent and got back, the teacher's records read as they were written.
  void TearDown() override {
    auto locked = harness_->store().read();
    expect_school_unchanged(locked.state(), draft_written_);
  }

  static void put_conversation(storage::RecordStoreState& s) {
    const nlohmann::json& seed = school_fixture().doc.at("conversation");
    storage::Conversation chat;
    chat.meta = storage::test::meta_of(kChat);
    chat.meta.updated_at = "2026-03-09T09:00:00.000Z";
    chat.student_id = "S1";
    storage::ChatMessage mine;
    mine.id = "M1";
    mine.text = seed.at("teacher").get<std::string>();
    storage::ChatMessage theirs;
    theirs.id = "M2";
    theirs.role = storage::ChatRole::kAi;
    theirs.say = seed.at("ai").get<std::string>();
    chat.messages = {mine, theirs};
    chat.profile.role = seed.at("role").get<std::string>();
    storage::ChatMemory memory;
    memory.summary = seed.at("summary").get<std::string>();
    chat.memory = memory;
    ASSERT_TRUE(storage::persist_chat_record(s, chat));
  }

  // Fourteen turns, the first ones the fixture's lines with the personal forms (a compaction
  // folds them), for the student S1 or, with no student, a general conversation.
  static void put_long_conversation(storage::RecordStoreState& s, const char* id,
                                    std::optional<std::string> student) {
    const std::vector<std::string>& forms = school_fixture().long_lines;
    const nlohmann::json& seed = school_fixture().doc.at("memory");
    storage::Conversation chat;
    chat.meta = storage::test::meta_of(id);
    chat.meta.updated_at = "2026-03-09T09:00:00.000Z";
    chat.student_id = std::move(student);
    for (std::size_t i = 1; i <= 14; ++i) {
      storage::ChatMessage message;
      message.id = "T" + std::to_string(i);
      const std::string text = i <= forms.size() ? forms[i - 1] : "말 " + std::to_string(i);
      if (i % 2 == 1) {
        message.text = text;
      } else {
        message.role = storage::ChatRole::kAi;
        message.say = text;
        message.masked = true;
      }
      chat.messages.push_back(std::move(message));
    }
    storage::ChatMemory memory;
    memory.summary = seed.at("summary").get<std::string>();
    memory.rules = seed.at("rules").get<std::vector<std::string>>();
    chat.memory = memory;
    ASSERT_TRUE(storage::persist_chat_record(s, chat));
  }

  void put_long_conversations() {
    auto locked = harness_->store().write();
    put_long_conversation(locked.state(), kLongChat, "S1");
    put_long_conversation(locked.state(), kGeneralChat, std::nullopt);
  }

  // Both conversations compacted; each answers true.
  void compact_both() {
    for (const json& target :
         {json{{"kind", "student"}, {"studentId", "S1"}, {"chatId", kLongChat}},
          json{{"kind", "general"}, {"chatId", kGeneralChat}}}) {
      const auto reply = invoke("chat_compact", {{"target", target}});
      ASSERT_TRUE(reply.ok()) << reply.json();
    }
  }

  static std::string memory_answer() {
    return testing::sealed(testing::kFakeNonce,
                           json{{"summary", "발표를 정리함."}, {"rules", {"짧게 쓰기"}}}.dump());
  }

  // The usage log's lines, every month's file.
  std::string usage_log() const {
    std::string all;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(
             harness_->state().paths().ai_log_dir, ignored)) {
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  static std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  json turn() const {
    return {{"input",
             {{"target", {{"kind", "student"}, {"studentId", "S1"}, {"chatId", kChat}}},
              {"teacherMessage", "가을하고 훈이가 도왔어요. 새솔에서 다온이 발표는 어땠나요?"}}}};
  }
  json draft() const {
    return {{"input",
             {{"studentId", "S1"},
              {"sectionKey", "autonomy"},
              {"mode", "edit"},
              {"chatId", kChat},
              {"instruction", "바다부터 구름까지 협력을 넣어 주세요"},
              {"basis", "유다온은 남궁 민서와 함께 발표함"}}}};
  }

  // Runs the turn and the drafting call; both answer.
  void run_both() {
    draft_written_ = true;
    for (const auto& [command, args] :
         {std::pair{"chat_turn", turn()}, std::pair{"draft_write", draft()}}) {
      const auto reply = ok(command, args);
      ASSERT_TRUE(reply.is_object()) << command;
    }
  }

  // Every form is in what the calls put together before masking: the texts above reached the
  // masking step.
  void expect_unmasked_texts_hold_the_forms() const {
    std::string all;
    for (const testing::StandInSent& sent : script_->sent()) {
      for (const std::string& text : sent.unmasked) all += text + "\n";
    }
    for (const char* form :
         {"다온에서", "바다로", "구름하고", "훈이가", "새솔에서", "daon . kim"}) {
      EXPECT_NE(all.find(form), std::string::npos) << form;
    }
    // Every note of the fixture, the one with every ending included.
    for (const storage::Note& note : school_fixture().notes) {
      EXPECT_NE(all.find(note.evidence), std::string::npos) << note.evidence;
    }
  }

  // The rendered page's pupils as the class P1 (학번 20307 and 20311), and two picture materials
  // of it named after a student: the page with their names, and a page without names marked as
  // holding nothing personal. Returns their ids.
  std::pair<std::string, std::string> put_page_materials() {
    auto locked = harness_->store().write();
    storage::RecordStoreState& state = locked.state();
    const char* const names[] = {"김민준", "박서연"};
    const std::uint32_t numbers[] = {7, 11};
    std::vector<std::string> members;
    for (int i = 0; i < 2; ++i) {
      storage::Student student = storage::test::make_student("P" + std::to_string(i + 1), "", 2,
                                                             3, numbers[i]);
      student.name = names[i];
      student.school_year = 2026;
      EXPECT_TRUE(storage::save_student(state, student, {}));
      members.push_back(student.meta.id);
    }
    EXPECT_TRUE(storage::save_class(state, storage::test::make_class("P1", members), {}));
    std::vector<std::string> ids;
    for (const std::optional<bool> personal : {std::optional<bool>(), std::optional<bool>(false)}) {
      storage::Material record;
      record.meta = storage::test::meta_of(personal ? "MPLAIN" : "MPAGE");
      record.class_id = "P1";
      record.name = "유다온 탐구 보고서.jpg";
      record.kind = storage::MaterialKind::kImage;
      record.personal = personal;
      record.status = storage::MaterialStatus::kNeedsAi;
      EXPECT_TRUE(storage::save_material(state, record));
      ids.push_back(record.meta.id);
    }
    return {ids[0], ids[1]};
  }

  static json page_input(const std::string& id, const char* page) {
    const std::filesystem::path pages = std::filesystem::path(MIREUDAM_FIXTURES) / "ocr" / "pages";
    std::ifstream in(pages / (std::string(page) + ".jpg"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return {{"input",
             {{"id", id},
              {"page", 1},
              {"total", 1},
              {"image", util::base64_encode(bytes)},
              {"parts", json::array({{{"top", 0}, {"bottom", 1754}}})},
              {"consentUnmasked", false}}}};
  }

  // Both pages transcribed through the provider set now: the page with names goes out with
  // them painted, the other as it is.
  // The page's reading in four turns takes long on a busy machine with the sanitizers: the
  // answer is awaited longer than the harness's usual limit.
  nlohmann::ordered_json transcribed(json args) {
    auto answer = start("material_transcribe", std::move(args));
    if (answer.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
      ADD_FAILURE() << "material_transcribe gave no answer within 5 minutes";
      return nullptr;
    }
    const dispatch::CommandReply reply = answer.get();
    EXPECT_TRUE(reply.ok()) << reply.json();
    return reply.ok() ? testing::reply_value(reply) : nlohmann::ordered_json();
  }

  void transcribe_both(const std::pair<std::string, std::string>& materials) {
    const auto painted = transcribed(page_input(materials.first, "bordered"));
    ASSERT_TRUE(painted.is_object());
    ASSERT_TRUE(painted.contains("masked")) << painted.dump();
    EXPECT_GE(painted.at("masked").get<int>(), 3);  // two names and the phone at least
    const auto plain = transcribed(page_input(materials.second, "no_names"));
    ASSERT_TRUE(plain.is_object());
    EXPECT_FALSE(plain.contains("masked")) << plain.dump();
  }

  bool draft_written_ = false;

  static void report(const char* road, const std::string& received,
                     const std::vector<std::string>& found) {
    const std::set<std::string> distinct(found.begin(), found.end());
    std::cout << "[road] " << road << ": " << received.size() << " bytes, " << distinct.size()
              << " personal forms found\n";
  }
};

// The search sees what it looks for: the fixture's own texts, as the teacher wrote them, hold
// its forms in every way they are written (NFD, format characters, spaced, glued).
TEST_F(PersonalFormsLeakTest, TheSearchFindsTheFormsInTheTeachersOwnTexts) {
  std::string written;
  for (const storage::Note& note : school_fixture().notes) {
    written += note.activity + "\n" + note.evidence + "\n";
  }
  for (const std::string& line : school_fixture().long_lines) written += line + "\n";
  const std::vector<std::string> found = leaks(written);
  report("the fixture's own notes and lines", written, found);
  EXPECT_THAT(found, ::testing::IsSupersetOf({"유다온", "김바다", "이구름", "남궁민서", "박예은",
                                              "문세린", "서도윤", "독고영재", "황보선희", "한지민",
                                              "새솔고등학교", "다온", "바다", "구름", "훈이",
                                              "현이가", "결이는", "새솔", "daon", "gaeul_yoon",
                                              "2345", "45678901", "3456.7890", "10102"}));
}

TEST_F(PersonalFormsLeakTest, NothingTheToolReceivesHoldsAPersonalForm) {
  install_claude("read-stdin\n" + testing::claude_out(testing::sealed_say("학생A는 발표를 잘함.")));
  log::ScopedCapture capture;
  run_both();
  expect_unmasked_texts_hold_the_forms();
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const json& run : runs) {
    const std::string received = testing::everything_received(run);
    const std::vector<std::string> found = leaks(received);
    report("claude", received, found);
    EXPECT_NE(testing::call_stdin(run).find("학생A"), std::string::npos);
    EXPECT_EQ(found, std::vector<std::string>{});
  }
  for (const std::string& written : {usage_log(), joined(capture.lines())}) {
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(leaks(written), std::vector<std::string>{});
  }
}

// A student conversation's and a general conversation's compaction, the teacher's and the AI's
// lines, the stored summary and rules, through the tool and the server.
TEST_F(PersonalFormsLeakTest, NothingACompactionSendsHoldsAPersonalForm) {
  put_long_conversations();
  install_claude("read-stdin\n" + testing::claude_out(memory_answer()));
  log::ScopedCapture capture;
  compact_both();
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const json& run : runs) {
    const std::string received = testing::everything_received(run);
    const std::vector<std::string> found = leaks(received);
    report("claude compaction", received, found);
    EXPECT_NE(testing::call_stdin(run).find("학생"), std::string::npos);
    EXPECT_EQ(found, std::vector<std::string>{});
  }
  EXPECT_EQ(leaks(usage_log()), std::vector<std::string>{});
  EXPECT_EQ(leaks(joined(capture.lines())), std::vector<std::string>{});

  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_NO_FATAL_FAILURE(use_openai_compat(server));
  server.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::openai_answer_body(memory_answer())));
  put_long_conversations();
  compact_both();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const testing::RecordedRequest& request : requests) {
    std::string received =
        request.method + " " + request.path + "\n" + request.query + "\n" + request.body + "\n";
    for (const auto& [name, value] : request.headers) received += name + ": " + value + "\n";
    const std::vector<std::string> found = leaks(received);
    report("openai-compat compaction", received, found);
    EXPECT_EQ(found, std::vector<std::string>{});
  }
  auto locked = harness_->store().read();
  EXPECT_EQ(locked->conversations.at(kGeneralChat).memory->summary, "발표를 정리함.");
}

TEST_F(PersonalFormsLeakTest, NothingTheServerReceivesHoldsAPersonalForm) {
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_NO_FATAL_FAILURE(use_openai_compat(server));
  server.answer(testing::FakeRoute::kGenerate,
                testing::reply(
                    200, testing::openai_answer_body(testing::sealed_say("학생A는 발표를 잘함."))));
  run_both();
  expect_unmasked_texts_hold_the_forms();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const testing::RecordedRequest& request : requests) {
    std::string received =
        request.method + " " + request.path + "\n" + request.query + "\n" + request.body + "\n";
    for (const auto& [name, value] : request.headers) received += name + ": " + value + "\n";
    const std::vector<std::string> found = leaks(received);
    report("openai-compat", received, found);
    EXPECT_NE(request.body.find("학생A"), std::string::npos);
    EXPECT_EQ(found, std::vector<std::string>{});
  }
}

// The Codex command-line tool (the fake on PATH), which answers in the file named after "-o", on
// the turn, the drafting call and both compactions.
TEST_F(PersonalFormsLeakTest, NothingTheCodexToolReceivesHoldsAPersonalForm) {
  const std::filesystem::path codex = bin() / "codex";
  std::filesystem::copy_file(MIREUDAM_FAKE_TOOL, codex,
                             std::filesystem::copy_options::overwrite_existing);
  // One answer every call reads, on one line and so without the markers: the turn and the
  // drafting call its "say", a compaction its summary and rules.
  const std::string answer =
      json{{"say", "학생A는 발표를 잘함."}, {"summary", "발표를 정리함."}, {"rules", {"짧게 쓰기"}}}
          .dump();
  std::ofstream(codex.string() + ".script", std::ios::binary)
      << "case --version\nout codex-cli 0.77.0\ncase login status\nout Logged in using ChatGPT\n"
      << "case features list\nout sqlite stable true\ncase *\nread-stdin\nwrite-o " << answer
      << "\n";
  change_settings([&](storage::Settings& s) {
    s.ai.default_provider = storage::ProviderId::kCodexCli;
  });
  run_both();
  put_long_conversations();
  compact_both();
  std::vector<json> runs;
  for (json& call : testing::fake_tool_calls(codex)) {
    const auto args = testing::call_args(call);
    if (!args.empty() && args.front() == "exec") runs.push_back(std::move(call));
  }
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_NE(testing::call_stdin(runs[0]), testing::call_stdin(runs[1]));  // the turn, the draft
  for (const json& run : runs) {
    const std::string received = testing::everything_received(run);
    const std::vector<std::string> found = leaks(received);
    report("codex", received, found);
    EXPECT_NE(testing::call_stdin(run).find("학생"), std::string::npos);
    EXPECT_EQ(found, std::vector<std::string>{});
  }
}

// The Gemini API provider, pointed at the loopback fake through the data folder's provider
// settings, on the turn, the drafting call and both compactions.
TEST_F(PersonalFormsLeakTest, NothingTheGeminiServerReceivesHoldsAPersonalForm) {
  testing::FakeAiServer server(testing::ApiPersona::kGemini);
  ASSERT_NO_FATAL_FAILURE(use_gemini(server));
  server.respond(testing::FakeRoute::kGenerate, [](const testing::RecordedRequest& request) {
    const bool memory = request.body.find("summary") != std::string::npos &&
                        request.body.find("rules") != std::string::npos;
    return testing::reply(200, testing::gemini_answer_body(
                                   memory ? memory_answer()
                                          : testing::sealed_say("학생A는 발표를 잘함.")));
  });
  run_both();
  put_long_conversations();
  compact_both();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const testing::RecordedRequest& request : requests) {
    std::string received =
        request.method + " " + request.path + "\n" + request.query + "\n" + request.body + "\n";
    for (const auto& [name, value] : request.headers) received += name + ": " + value + "\n";
    const std::vector<std::string> found = leaks(received);
    report("gemini", received, found);
    EXPECT_EQ(found, std::vector<std::string>{});
  }
}

// The agent's roads: chat_agent with its real body, the AI reading a class material full of the
// personal forms through the program's tools, in a student's, the class room's and a general
// conversation; the tool's every byte (its MCP answers included) and the server's every request.
class PersonalFormsAgentLeakTest : public PersonalFormsLeakTest {
 protected:
  PersonalFormsAgentLeakTest()
      : PersonalFormsLeakTest([](dispatch::CommandRegistry& registry) {
          commands::CommandServices services;
          services.chat_bodies.agent = agent::agent_turn_body;
          commands::register_all_commands(registry, services);
        }) {}

  void SetUp() override {
    PersonalFormsLeakTest::SetUp();
    change_settings([](storage::Settings& s) {
      s.ai.default_provider = storage::ProviderId::kClaudeCli;
      s.ai.scope = storage::AiScope::kDraftAllowed;
    });
    storage::MaterialAddInput input;
    input.class_id = "H1";
    input.name = school_fixture().doc.at("material").at("name").get<std::string>();
    input.kind = storage::MaterialKind::kTxt;
    input.text = school_fixture().doc.at("material").at("text").get<std::string>();
    auto added = domain::import_material(harness_->store(), input, nullptr, std::nullopt);
    ASSERT_TRUE(added) << added.error();
    material_id_ = added->meta.id;
  }

  // The three conversations' turns (student, room, general); each answers, and their replies
  // are kept in replies_.
  void run_agent_turns() {
    put_long_conversations();
    const json targets[] = {
        {{"kind", "student"}, {"studentId", "S1"}, {"chatId", kChat}},
        {{"kind", "room"}, {"classId", "H1"}},
        {{"kind", "general"}, {"chatId", kGeneralChat}},
    };
    for (const json& target : targets) {
      SCOPED_TRACE(target.dump());
      json input = {{"target", target}, {"teacherMessage", "자료를 읽고 발표 사실을 기록해 주세요"}};
      // A general conversation sees the class's file once the teacher attaches it.
      if (target.at("kind") == "general") input["attachedFileIds"] = json::array({material_id_});
      const auto reply = ok("chat_agent", {{"input", input}});
      ASSERT_TRUE(reply.is_object());
      replies_.push_back(reply);
    }
  }

  std::string material_id_;
  std::vector<nlohmann::ordered_json> replies_;
};

TEST_F(PersonalFormsAgentLeakTest, NothingTheAgentToolReceivesHoldsAPersonalForm) {
  install_claude("read-stdin\nmcp-init\nmcp-list\nmcp-call read_file {\"file\":\"자료1\"}\n"
                 "mcp-call search_files {\"query\":\"발표\"}\nout " +
                 json{{"type", "result"},
                      {"subtype", "success"},
                      {"is_error", false},
                      {"result", testing::sealed(testing::kFakeNonce, "학생A는 발표를 잘함.")}}
                     .dump() +
                 "\n");
  log::ScopedCapture capture;
  run_agent_turns();
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 3u);
  for (const json& run : runs) {
    // The tool server answered the reads: the material's text went out, masked.
    ASSERT_GE(run.at("mcp").size(), 4u) << run.dump();
    const std::string received = testing::everything_received(run);
    EXPECT_NE(received.find("모둠 발표를 맡았다"), std::string::npos);
    const std::vector<std::string> found = leaks(received);
    report("claude agent", received, found);
    EXPECT_EQ(found, std::vector<std::string>{});
  }
  for (const std::string& written : {usage_log(), joined(capture.lines())}) {
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(leaks(written), std::vector<std::string>{});
  }
}

TEST_F(PersonalFormsAgentLeakTest, NothingTheAgentServerReceivesHoldsAPersonalForm) {
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_NO_FATAL_FAILURE(use_openai_compat(server));
  // Each turn: read the material, search it, then answer.
  auto count = std::make_shared<std::size_t>(0);
  server.respond(testing::FakeRoute::kGenerate, [count](const testing::RecordedRequest& request) {
    const std::size_t step = (*count)++ % 3;
    if (step == 2) {
      // The answer echoes the lines the file read gave, as masked.
      std::string echoed;
      const json body = json::parse(request.body);
      for (const json& message : body.at("messages")) {
        const std::string content = message.value("content", json("")).is_string()
                                        ? message.value("content", std::string())
                                        : std::string();
        if (message.value("role", "") == "tool" && !content.starts_with("[")) echoed = content;
      }
      return testing::reply(200, testing::openai_answer_body(echoed));
    }
    const json call = {
        {"id", "call-" + std::to_string(*count)},
        {"type", "function"},
        {"function",
         {{"name", step == 0 ? "read_file" : "search_files"},
          {"arguments", step == 0 ? R"({"file":"자료1"})" : R"({"query":"발표"})"}}}};
    return testing::reply(
        200, json{{"model", "served-model"},
                  {"choices",
                   {{{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", {call}}}}}}}}
                 .dump());
  });
  run_agent_turns();
  std::vector<testing::RecordedRequest> requests;
  for (const testing::RecordedRequest& request : server.requests()) {
    if (request.route == testing::FakeRoute::kGenerate) requests.push_back(request);
  }
  ASSERT_EQ(requests.size(), 9u);
  std::size_t read_back = 0;
  for (const testing::RecordedRequest& request : requests) {
    std::string received =
        request.method + " " + request.path + "\n" + request.query + "\n" + request.body + "\n";
    for (const auto& [name, value] : request.headers) received += name + ": " + value + "\n";
    if (request.body.find("모둠 발표를 맡았다") != std::string::npos) ++read_back;
    const std::vector<std::string> found = leaks(received);
    report("openai-compat agent", received, found);
    EXPECT_EQ(found, std::vector<std::string>{});
  }
  EXPECT_GE(read_back, 3u);
  // The answers echoed the masked lines of the file: what came back reads as the material wrote
  // it, the words that are also given names (다온에서, 바다로, 구름하고, 가을처럼) as written, not
  // as a student's full name, and no label is left.
  ASSERT_EQ(replies_.size(), 3u);
  const std::vector<std::vector<std::string>> as_written = {
      {"유다온은 모둠 발표를 맡았다. 발표는 다온에서 시작되었고 발표자가 바다로 바뀌었다.\n"
       "구름하고 훈이가 함께 준비했고 "},
      {"발표는 다온에서 시작되었고 발표자가 바다로 바뀌었다.", "구름하고 훈이가 함께",
       "가을처럼 차분한 윤가을이 정리했다.", "2반 이서연, 3반 장서연과 한다온,",
       "하늘처럼 넓은 최하늘과 겨울이가 마루하고 함께 기록함. 결이는 "},
      {"유다온은 모둠 발표를 맡았다.", "가을처럼 차분한 윤가을이 정리했다.",
       "2반 이서연, 3반 장서연과 한다온,", "최하늘과 겨울이가 마루하고 함께 기록함."}};
  for (std::size_t i = 0; i < replies_.size(); ++i) {
    const std::string say = replies_[i].at("say").get<std::string>();
    std::cout << "[road] openai-compat agent answer " << i + 1 << " restored: " << say.size()
              << " bytes\n";
    for (const std::string& part : as_written[i]) {
      EXPECT_NE(say.find(part), std::string::npos) << part << "\nin\n" << say;
    }
    EXPECT_EQ(say.find("학생"), std::string::npos) << say;
  }
}

// The program's own chat_turn and draft_write bodies in place of the stand-ins, through the
// OpenAI-compatible server and the Claude Code tool: the turn, and a drafting call in every mode
// over the fixture's draft (its own text goes out too). The answers name the student by the
// request's label; the turn's reply and each stored draft read the student's name.
class PersonalFormsProgramLeakTest : public PersonalFormsLeakTest {
 protected:
  PersonalFormsProgramLeakTest()
      : PersonalFormsLeakTest([](dispatch::CommandRegistry& registry) {
          commands::CommandServices services;
          services.chat_bodies = commands::program_chat_bodies();
          commands::register_all_commands(registry, services);
        }) {}

  // The turn, then a drafting call in each mode (the first over the fixture's draft, each next
  // over what the one before saved); `answer` makes the provider answer `body` in the request's
  // markers.
  void turn_and_drafts(const std::function<void(const std::string&)>& answer) {
    answer(json{{"say", "학생A는 발표를 잘함."}}.dump());
    const auto turned = ok("chat_turn", turn());
    ASSERT_TRUE(turned.is_object());
    EXPECT_EQ(turned.value("say", std::string()), "유다온은 발표를 잘함.") << turned.dump();

    draft_written_ = true;
    answer(json{{"text", "학생A는 모둠 발표를 이끎."},
                {"thread", "줄기"},
                {"short", ""},
                {"ask", json::array()}}
               .dump());
    for (const char* mode : {"edit", "again", "shorter", "new"}) {
      SCOPED_TRACE(mode);
      json args = draft();
      args["input"].erase("basis");
      args["input"]["mode"] = mode;
      if (std::string_view(mode) == "shorter") args["input"]["targetBytes"] = 60;
      const auto reply = ok("draft_write", args);
      ASSERT_TRUE(reply.is_object());
      auto locked = harness_->store().read();
      const auto found = std::find_if(
          locked->drafts.begin(), locked->drafts.end(),
          [](const auto& entry) { return entry.second.meta.id == school_fixture().draft.meta.id; });
      ASSERT_NE(found, locked->drafts.end());
      EXPECT_EQ(found->second.current, "유다온은 모둠 발표를 이끎.");
    }
  }

  // Rules that hold the personal forms, saved on the student conversation with chat_rules_save
  // and read back by chat_memory as the teacher wrote them.
  static std::vector<std::string> personal_rules() {
    return {
        school_fixture().doc.at("memory").at("rules").at(0).get<std::string>(),
        "유다온은 남궁 민서와 짝으로 쓰기",
        "새솔 고 축제는 지민 선생님 말로 쓰기",
        "daon . kim @ school . kr 과 010 - 2345 - 6789 는 빼기",
    };
  }
  static json memory_target() {
    return {{"kind", "student"}, {"studentId", "S1"}, {"chatId", kChat}};
  }
  void save_personal_rules() {
    const auto saved = ok("chat_rules_save",
                          {{"input", {{"target", memory_target()}, {"rules", personal_rules()}}}});
    EXPECT_EQ(saved.value("rules", json::array()), json(personal_rules())) << saved.dump();
    expect_memory_as_written();
  }
  void expect_memory_as_written() {
    const auto memory = ok("chat_memory", {{"target", memory_target()}});
    EXPECT_EQ(memory.value("summary", std::string()),
              school_fixture().doc.at("conversation").at("summary").get<std::string>());
    EXPECT_EQ(memory.value("rules", json::array()), json(personal_rules())) << memory.dump();
  }
  // The program's turn over the saved rules and memory; its reply reads S1's name and the memory
  // stays as written.
  void turn_once() {
    const auto turned = ok("chat_turn", turn());
    ASSERT_TRUE(turned.is_object());
    EXPECT_EQ(turned.value("say", std::string()), "유다온은 발표를 잘함.") << turned.dump();
    expect_memory_as_written();
  }
  // Searches what one road received; true when the fixture's draft went out in it (masked: its
  // words around the names).
  static bool searched(const char* road, const std::string& received) {
    const std::vector<std::string> found = leaks(received);
    report(road, received, found);
    EXPECT_EQ(found, std::vector<std::string>{});
    return received.find("축제를 준비하였으며") != std::string::npos;
  }
};

TEST_F(PersonalFormsProgramLeakTest, NothingTheProgramsTurnAndDraftsSendHoldsAPersonalForm) {
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_NO_FATAL_FAILURE(use_openai_compat(server));
  turn_and_drafts([&](const std::string& body) {
    server.answer(testing::FakeRoute::kGenerate,
                  testing::reply(200, testing::openai_answer_body(
                                          testing::sealed(testing::kFakeNonce, body))));
  });
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  bool draft_went_out = false;
  for (const testing::RecordedRequest& request : requests) {
    draft_went_out |= searched("openai-compat program turn and drafts", request_bytes(request));
  }
  EXPECT_TRUE(draft_went_out);

  change_settings([](storage::Settings& s) {
    s.ai.default_provider = storage::ProviderId::kClaudeCli;
  });
  turn_and_drafts([&](const std::string& body) {
    install_claude("read-stdin\n" +
                   testing::claude_out(testing::sealed(testing::kFakeNonce, body)));
  });
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 5u);
  for (const json& run : runs) {
    searched("claude program turn and drafts", testing::everything_received(run));
  }
}

// The memory and the rules of the student conversation: rules that hold the personal forms saved
// with chat_rules_save (stored and read back by chat_memory as the teacher wrote them), then sent
// with the conversation's memory on the program's own turn through the OpenAI-compatible server
// and the Claude Code tool.
TEST_F(PersonalFormsProgramLeakTest, NothingTheMemoryAndRulesSendHoldsAPersonalForm) {
  save_personal_rules();
  const std::string say =
      testing::sealed(testing::kFakeNonce, json{{"say", "학생A는 발표를 잘함."}}.dump());
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_NO_FATAL_FAILURE(use_openai_compat(server));
  server.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::openai_answer_body(say)));
  turn_once();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string served = request_bytes(requests[0]);
  searched("openai-compat memory and rules", served);
  EXPECT_NE(served.find("짝으로 쓰기"), std::string::npos);    // the rules went out, masked
  EXPECT_NE(served.find("먼저 발표했다"), std::string::npos);  // and the summary

  change_settings(
      [](storage::Settings& s) { s.ai.default_provider = storage::ProviderId::kClaudeCli; });
  install_claude("read-stdin\n" + testing::claude_out(say));
  turn_once();
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string tooled = testing::everything_received(runs[0]);
  searched("claude memory and rules", tooled);
  EXPECT_NE(testing::call_stdin(runs[0]).find("짝으로 쓰기"), std::string::npos);
}

// The same memory and rules through the Gemini API provider (pointed at the loopback fake through
// the data folder's provider settings) and the Codex command-line tool (the fake on PATH).
TEST_F(PersonalFormsProgramLeakTest, NothingTheGeminiAndCodexMemoryAndRulesSendHoldsAPersonalForm) {
  save_personal_rules();
  const std::string say = json{{"say", "학생A는 발표를 잘함."}}.dump();
  testing::FakeAiServer server(testing::ApiPersona::kGemini);
  ASSERT_NO_FATAL_FAILURE(use_gemini(server));
  server.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::gemini_answer_body(
                                        testing::sealed(testing::kFakeNonce, say))));
  turn_once();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string served = request_bytes(requests[0]);
  searched("gemini memory and rules", served);
  EXPECT_NE(served.find("짝으로 쓰기"), std::string::npos);    // the rules went out, masked
  EXPECT_NE(served.find("먼저 발표했다"), std::string::npos);  // and the summary

  // The Codex tool answers on one line in the file named after "-o", without the markers.
  const std::filesystem::path codex = bin() / "codex";
  std::filesystem::copy_file(MIREUDAM_FAKE_TOOL, codex,
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(codex.string() + ".script", std::ios::binary)
      << "case --version\nout codex-cli 0.77.0\ncase login status\nout Logged in using ChatGPT\n"
      << "case features list\nout sqlite stable true\ncase *\nread-stdin\nwrite-o " << say
      << "\n";
  change_settings(
      [](storage::Settings& s) { s.ai.default_provider = storage::ProviderId::kCodexCli; });
  turn_once();
  std::vector<json> runs;
  for (json& call : testing::fake_tool_calls(codex)) {
    const auto args = testing::call_args(call);
    if (!args.empty() && args.front() == "exec") runs.push_back(std::move(call));
  }
  ASSERT_EQ(runs.size(), 1u);
  searched("codex memory and rules", testing::everything_received(runs[0]));
  const std::string stdin_bytes = testing::call_stdin(runs[0]);
  EXPECT_NE(stdin_bytes.find("짝으로 쓰기"), std::string::npos);
  EXPECT_NE(stdin_bytes.find("먼저 발표했다"), std::string::npos);
}

// The class material attached to the student conversation on the program's own turn (no agent):
// the file's name and its lines about the student go out with the turn, masked, through the
// OpenAI-compatible server and the Claude Code tool.
TEST_F(PersonalFormsProgramLeakTest, NothingATurnWithTheClassMaterialAttachedSendsHoldsAPersonalForm) {
  change_settings([](storage::Settings& s) { s.ai.scope = storage::AiScope::kDraftAllowed; });
  storage::MaterialAddInput material;
  material.class_id = "H1";
  material.name = school_fixture().doc.at("material").at("name").get<std::string>();
  material.kind = storage::MaterialKind::kTxt;
  material.text = school_fixture().doc.at("material").at("text").get<std::string>();
  auto added = domain::import_material(harness_->store(), material, nullptr, std::nullopt);
  ASSERT_TRUE(added) << added.error();
  const json input = {{"input",
                       {{"target", {{"kind", "student"}, {"studentId", "S1"}, {"chatId", kChat}}},
                        {"teacherMessage", "붙인 자료를 읽고 발표 사실을 정리해 주세요"},
                        {"attachedFileIds", json::array({added->meta.id})}}}};
  const auto turn_once = [&] {
    const auto turned = ok("chat_turn", input);
    ASSERT_TRUE(turned.is_object());
    EXPECT_EQ(turned.value("say", std::string()), "유다온은 발표를 잘함.") << turned.dump();
  };
  const std::string say =
      testing::sealed(testing::kFakeNonce, json{{"say", "학생A는 발표를 잘함."}}.dump());
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_NO_FATAL_FAILURE(use_openai_compat(server));
  server.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::openai_answer_body(say)));
  turn_once();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string served = request_bytes(requests[0]);
  searched("openai-compat turn with the material attached", served);
  EXPECT_NE(served.find("모둠 발표를 맡았다"), std::string::npos);  // the file went out, masked

  change_settings(
      [](storage::Settings& s) { s.ai.default_provider = storage::ProviderId::kClaudeCli; });
  install_claude("read-stdin\n" + testing::claude_out(say));
  turn_once();
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  searched("claude turn with the material attached", testing::everything_received(runs[0]));
  EXPECT_NE(testing::call_stdin(runs[0]).find("모둠 발표를 맡았다"), std::string::npos);
}

// The record pipeline as the page runs it for S1: the drafting stage prepared
// (ai_draft_prepare), then the critique, revision and shortening stages prepared over a candidate
// whose sentences hold the fixture's draft and notes as the teacher wrote them, each sent with
// ai_run; and the copy-and-paste road, whose clipboard is read after each ai_clipboard_send and
// whose pasted answer comes back restored.
class PersonalFormsPipelineLeakTest : public PersonalFormsLeakTest {
 protected:
  static json candidate() {
    json sentences = json::array();
    sentences.push_back({{"text", school_fixture().draft.current}, {"evidence", {"E1"}}});
    for (std::size_t i = 0; i < 3; ++i) {
      sentences.push_back({{"text", school_fixture().notes[i].evidence}, {"evidence", {"E1"}}});
    }
    return {
        {"focus", "협력"}, {"skeleton", "A"}, {"sentences", sentences}, {"insufficient", false}};
  }
  static json evidence_ids() {
    json ids = json::array();
    for (const storage::Note& note : school_fixture().notes) ids.push_back(note.meta.id);
    return ids;
  }
  // Every stage prepared for `provider`, in the order the page runs them.
  std::vector<nlohmann::ordered_json> prepare_stages(const char* provider) {
    std::vector<nlohmann::ordered_json> prepared;
    const json draft = {{"studentId", "S1"}, {"sectionKey", "behavior"}, {"providerId", provider}};
    const auto drafted = ok("ai_draft_prepare", {{"input", draft}});
    EXPECT_TRUE(drafted.contains("prepared")) << drafted.dump();
    if (drafted.contains("prepared")) prepared.push_back(drafted.at("prepared"));
    json stage = {{"studentId", "S1"},
                  {"sectionKey", "behavior"},
                  {"providerId", provider},
                  {"evidenceNoteIds", evidence_ids()},
                  {"candidate", candidate()}};
    prepared.push_back(ok("ai_critique_prepare", {{"input", stage}}));
    stage["issues"] = {
        {{"sentence", 1}, {"type", "generic"}, {"note", "유다온의 역할을 구체적으로"}}};
    prepared.push_back(ok("ai_revise_prepare", {{"input", stage}}));
    stage.erase("issues");
    prepared.push_back(ok("ai_shorten_prepare", {{"input", stage}}));
    return prepared;
  }
  static std::string answer_of(const nlohmann::ordered_json& prepared) {
    const json body = {
        {"focus", "협력"},
        {"skeleton", "A"},
        {"sentences", {{{"text", "학생A는 모둠 발표를 이끎."}, {"evidence", {"E1"}}}}},
        {"insufficient", false}};
    return testing::sealed(prepared.at("nonce").get<std::string>(), body.dump());
  }
  // Each prepared request sent with ai_run after `answer` set what the provider answers; the
  // answer comes back with S1's name.
  void run_stages(const std::vector<nlohmann::ordered_json>& prepared,
                  const std::function<void(const std::string&)>& answer) {
    for (const auto& request : prepared) {
      answer(answer_of(request));
      const auto result = ok("ai_run", {{"requestId", request.at("requestId")}});
      ASSERT_TRUE(result.is_object());
      EXPECT_NE(result.value("text", std::string()).find("유다온은 모둠 발표를 이끎."),
                std::string::npos)
          << result.dump();
    }
  }
  static bool sentences_went_out(const std::string& received) {
    return received.find("축제를 준비하였으며") != std::string::npos;
  }
  // Every request the server received searched and reported under `road`; true when the
  // candidate's masked sentences went out in one of them.
  bool server_requests_clean(const std::vector<testing::RecordedRequest>& requests,
                             const char* road) {
    bool sentences = false;
    for (const testing::RecordedRequest& request : requests) {
      const std::string received = request_bytes(request);
      const std::vector<std::string> found = leaks(received);
      report(road, received, found);
      EXPECT_EQ(found, std::vector<std::string>{});
      sentences |= sentences_went_out(received);
    }
    return sentences;
  }
};

TEST_F(PersonalFormsPipelineLeakTest, NothingThePipelineStagesSendHoldsAPersonalForm) {
  testing::FakeAiServer server(testing::ApiPersona::kOpenAi);
  ASSERT_NO_FATAL_FAILURE(use_openai_compat(server, false));
  const auto served = prepare_stages("openai-compat");
  ASSERT_EQ(served.size(), 4u);
  run_stages(served, [&](const std::string& body) {
    server.answer(testing::FakeRoute::kGenerate,
                  testing::reply(200, testing::openai_answer_body(body)));
  });
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(server_requests_clean(requests, "openai-compat pipeline stage"));

  const auto tooled = prepare_stages("claude-cli");
  ASSERT_EQ(tooled.size(), 4u);
  run_stages(tooled, [&](const std::string& body) {
    install_claude("read-stdin\n" + testing::claude_out(body));
  });
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 4u);
  bool sentences = false;
  for (const json& run : runs) {
    const std::string received = testing::everything_received(run);
    const std::vector<std::string> found = leaks(received);
    report("claude pipeline stage", received, found);
    EXPECT_EQ(found, std::vector<std::string>{});
    sentences |= sentences_went_out(testing::call_stdin(run));
  }
  EXPECT_TRUE(sentences);
  const std::string logged = usage_log();
  EXPECT_FALSE(logged.empty());
  EXPECT_EQ(leaks(logged), std::vector<std::string>{});
}

// The same stages through the Gemini API provider, pointed at the loopback fake through the data
// folder's provider settings.
TEST_F(PersonalFormsPipelineLeakTest, NothingTheGeminiPipelineStagesSendHoldsAPersonalForm) {
  testing::FakeAiServer server(testing::ApiPersona::kGemini);
  ASSERT_NO_FATAL_FAILURE(use_gemini(server, false));
  const auto prepared = prepare_stages("gemini-api");
  ASSERT_EQ(prepared.size(), 4u);
  run_stages(prepared, [&](const std::string& body) {
    server.answer(testing::FakeRoute::kGenerate,
                  testing::reply(200, testing::gemini_answer_body(body)));
  });
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(server_requests_clean(requests, "gemini pipeline stage"));
}

// The same stages through the Codex command-line tool (the fake on PATH), which answers in the
// file named after "-o".
TEST_F(PersonalFormsPipelineLeakTest, NothingTheCodexPipelineStagesSendHoldsAPersonalForm) {
  const std::filesystem::path codex = bin() / "codex";
  std::filesystem::copy_file(MIREUDAM_FAKE_TOOL, codex,
                             std::filesystem::copy_options::overwrite_existing);
  const auto prepared = prepare_stages("codex-cli");
  ASSERT_EQ(prepared.size(), 4u);
  run_stages(prepared, [&](const std::string& body) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : body) {
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    std::ofstream(codex.string() + ".script", std::ios::binary)
        << "case --version\nout codex-cli 0.77.0\ncase login status\nout Logged in using ChatGPT\n"
        << "case features list\nout sqlite stable true\ncase *\nread-stdin\nwrite-o-hex " << hex
        << "\n";
  });
  std::vector<json> runs;
  for (json& call : testing::fake_tool_calls(codex)) {
    const auto args = testing::call_args(call);
    if (!args.empty() && args.front() == "exec") runs.push_back(std::move(call));
  }
  ASSERT_EQ(runs.size(), 4u);
  bool sentences = false;
  for (const json& run : runs) {
    const std::string received = testing::everything_received(run);
    const std::vector<std::string> found = leaks(received);
    report("codex pipeline stage", received, found);
    EXPECT_EQ(found, std::vector<std::string>{});
    sentences |= sentences_went_out(testing::call_stdin(run));
  }
  EXPECT_TRUE(sentences);
}

// The copy-and-paste road: every stage prepared for the clipboard, copied by ai_clipboard_send
// (the clipboard then holds what the teacher pastes into their own AI, and is searched), and the
// AI's answer pasted back with ai_clipboard_paste, which reads with S1's name.
TEST_F(PersonalFormsPipelineLeakTest, NothingTheClipboardSendCopiesHoldsAPersonalForm) {
  const auto prepared = prepare_stages("clipboard");
  ASSERT_EQ(prepared.size(), 4u);
  const std::shared_ptr<ai::AiRuntime> runtime = harness_->state().ai_runtime_slot().get();
  ASSERT_TRUE(runtime);
  platform::ClipboardBackend& clipboard = runtime->clipboard();
  bool sentences = false;
  for (const auto& request : prepared) {
    ASSERT_TRUE(clipboard.write_text(""));
    EXPECT_EQ(
        ok("ai_clipboard_send", {{"requestId", request.at("requestId")}, {"openSite", false}}),
        nullptr);
    const auto copied = clipboard.read_text();
    ASSERT_TRUE(copied && *copied);
    const std::string& received = **copied;
    EXPECT_EQ(received, request.at("scrubbedPreview").get<std::string>());
    const std::vector<std::string> found = leaks(received);
    report("clipboard pipeline stage", received, found);
    EXPECT_EQ(found, std::vector<std::string>{});
    sentences |= sentences_went_out(received);

    ASSERT_TRUE(clipboard.write_text(answer_of(request)));
    const auto pasted = ok("ai_clipboard_paste", {{"requestId", request.at("requestId")}});
    ASSERT_TRUE(pasted.is_object());
    EXPECT_NE(pasted.value("text", std::string()).find("유다온은 모둠 발표를 이끎."),
              std::string::npos)
        << pasted.dump();
  }
  EXPECT_TRUE(sentences);
  const std::string logged = usage_log();
  EXPECT_FALSE(logged.empty());
  EXPECT_EQ(leaks(logged), std::vector<std::string>{});
}

// The transcription of a page picture on every provider: the page whose pupils' names, number and
// phone are painted out by the PC's own reading before it leaves, and a page of a material marked
// as holding nothing personal, sent as it is. The text around the pictures (prompt, headers,
// argv, environment, file names) holds no form; the pictures, read again by another OCR program,
// show none either, while the page as the teacher gave it does.
TEST_F(PersonalFormsLeakTest, NothingATranscriptionSendsHoldsAPersonalForm) {
  const auto materials = put_page_materials();
  // The Gemini provider is pointed at its fake before the first AI call reads the providers.
  testing::FakeAiServer gemini(testing::ApiPersona::kGemini);
  ASSERT_NO_FATAL_FAILURE(point_gemini_at(gemini));
  std::map<std::string, CutCapture> roads;  // road, everything it sent
  const auto add = [&](const std::string& road, const CutCapture& cut) {
    CutCapture& all = roads[road];
    all.text += cut.text;
    all.jpegs.insert(all.jpegs.end(), cut.jpegs.begin(), cut.jpegs.end());
  };

  testing::FakeAiServer openai(testing::ApiPersona::kOpenAi);
  openai.answer(testing::FakeRoute::kModels,
                testing::reply(200, R"({"data":[{"id":"vision-model","architecture":)"
                                    R"({"input_modalities":["text","image"]}}]})"));
  openai.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::openai_answer_body("이름 [가림]", "vision-model")));
  ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kOpenaiCompat, "sk-test"));
  change_settings([&](storage::Settings& s) {
    s.ai.default_provider = storage::ProviderId::kOpenaiCompat;
    s.ai.openai_compat_base_url = openai.base_url();
    s.ai.models[storage::ProviderId::kOpenaiCompat] = "vision-model";
  });
  transcribe_both(materials);
  for (const auto& request : openai.requests()) {
    add("openai-compat transcription", cut_pictures(request_bytes(request)));
  }

  gemini.answer(testing::FakeRoute::kGenerate,
                testing::reply(200, testing::gemini_answer_body("이름 [가림]")));
  ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kGeminiApi, "gemini-test-key"));
  change_settings([&](storage::Settings& s) {
    s.ai.default_provider = storage::ProviderId::kGeminiApi;
    s.ai.models[storage::ProviderId::kGeminiApi] = "gemini-2.5-flash";
  });
  transcribe_both(materials);
  for (const auto& request : gemini.requests()) {
    add("gemini transcription", cut_pictures(request_bytes(request)));
  }

  install_claude("read-stdin\nout " +
                 json{{"type", "result"}, {"is_error", false}, {"result", "이름 [가림]"}}.dump() +
                 "\n");
  change_settings([](storage::Settings& s) {
    s.ai.default_provider = storage::ProviderId::kClaudeCli;
  });
  transcribe_both(materials);
  for (const json& run : claude_runs()) add("claude transcription", received_by(run));

  const std::filesystem::path codex = bin() / "codex";
  std::filesystem::copy_file(MIREUDAM_FAKE_TOOL, codex,
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(codex.string() + ".script", std::ios::binary)
      << "case --version\nout codex-cli 0.77.0\ncase login status\nout Logged in using ChatGPT\n"
      << "case features list\nout sqlite stable true\ncase *\nread-stdin\nwrite-o 이름 [가림]\n";
  change_settings([](storage::Settings& s) {
    s.ai.default_provider = storage::ProviderId::kCodexCli;
  });
  transcribe_both(materials);
  for (json& call : testing::fake_tool_calls(codex)) {
    const auto args = testing::call_args(call);
    if (!args.empty() && args.front() == "exec") add("codex transcription", received_by(std::move(call)));
  }

  // Each road sent both pages, and nothing around them holds a form.
  ASSERT_EQ(roads.size(), 4u);
  std::set<std::string> pictures;
  for (const auto& [road, cut] : roads) {
    const std::vector<std::string> found = leaks(cut.text);
    report(road.c_str(), cut.text, found);
    std::size_t picture_bytes = 0;
    for (const std::string& jpeg : cut.jpegs) picture_bytes += jpeg.size();
    std::cout << "[road] " << road << ": " << cut.jpegs.size() << " pictures, " << picture_bytes
              << " bytes\n";
    EXPECT_EQ(found, std::vector<std::string>{}) << road;
    EXPECT_EQ(cut.jpegs.size(), 2u) << road;
    pictures.insert(cut.jpegs.begin(), cut.jpegs.end());
  }

  // The sent pictures and, to show the second reading can see them, the page as given.
  const std::filesystem::path pages = std::filesystem::path(MIREUDAM_FIXTURES) / "ocr" / "pages";
  std::ifstream in(pages / "bordered.jpg", std::ios::binary);
  const std::string given(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> read(pictures.begin(), pictures.end());
  read.push_back(given);
  std::vector<std::vector<std::string>> found(read.size());
  {
    std::vector<std::jthread> readers;
    for (std::size_t i = 0; i < read.size(); ++i) {
      readers.emplace_back([&, i] { found[i] = forms_read_on(read[i]); });
    }
  }
  for (std::size_t i = 0; i + 1 < read.size(); ++i) {
    std::cout << "[road] transcription picture " << i + 1 << ": " << read[i].size() << " bytes, "
              << found[i].size() << " personal forms read\n";
    EXPECT_EQ(found[i], std::vector<std::string>{}) << "picture " << i + 1;
  }
  EXPECT_THAT(found.back(), ::testing::IsSupersetOf({"박서연", "2345", "6789"}));
}

}  // namespace
}  // namespace mireudam::chat::test
