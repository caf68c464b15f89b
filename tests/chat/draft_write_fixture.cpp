/*
 * Seeds the store a draft_write test runs against and turns the traces of a call (request texts,
 * usage-log lines, progress events) into values a test can compare. The constructor writes the
 * records first; a test then picks who answers with use_server or use_runner and calls write.
 * Runner instances and the fixture share one RunnerScript behind its mutex, so what a runner
 * recorded stays readable after the call. sent() joins the usage log to the recorded texts by
 * position, which holds only while both keep the order of the requests.
 */
#include "chat/draft_write_fixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "chat/sealed_answers.h"
#include "commands/all_commands.h"
#include "domain/draft_workers.h"
#include "lint/neis_length.h"
#include "providers/credential_store.h"
#include "providers/provider.h"
#include "storage/material_files.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "support/store_fixture.h"

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Returns a callback instead of registering at once, because the base fixture takes it in its
// constructor. Only chat_bodies is filled in; the other services keep their defaults.
testing::RegisterCommands with_program_bodies() {
  return [](dispatch::CommandRegistry& registry) {
    commands::CommandServices services;
    services.chat_bodies = commands::program_chat_bodies();
    commands::register_all_commands(registry, services);
  };
}

// A one-shot runner that records what it got and answers from its script in the request's
// markers. An empty answer waits for the job's stop and answers CANCELLED.
class RecordingRunner final : public ai::Provider, public ai::SyncRun {
 public:
  RecordingRunner(storage::ProviderId id, std::shared_ptr<RunnerScript> script)
      : id_(id), script_(std::move(script)) {}
  storage::ProviderId id() const override { return id_; }
  ai::ProviderMode mode() const override { return ai::ProviderMode::kSync; }
  ai::ProviderStatus status(bool) const override { return {}; }
  // Offers the runner as a one-shot provider: as_sync hands out this object and as_roundtrip is
  // null, so requests end up in run().
  const ai::SyncRun* as_sync() const override { return this; }
  const ai::Roundtrip* as_roundtrip() const override { return nullptr; }

  Result<ai::RunOutput, ai::AiError> run(const ai::RunRequest& request,
                                         const ai::RunOptions& options,
                                         std::stop_token stop) const override {
    std::string body;
    {
      // One lock covers both recordings and the choice of the answer, so the same index in
      // received and request_ids belongs to the same request.
      std::lock_guard lock(script_->mu);
      script_->received.emplace_back(request.system_prompt.value_or(""), request.prompt);
      script_->request_ids.push_back(options.request_id);
      if (!script_->answers.empty()) {
        body = script_->answers.front();
        // The last answer stays in the queue. With answers {a, b}, three requests get a, b and b.
        // A script with no answers at all leaves body empty and waits like an empty answer.
        if (script_->answers.size() > 1) script_->answers.pop_front();
      }
    }
    // The script's lock is already released here, so a waiting run does not block a test that
    // reads the script or sets new answers.
    if (body.empty()) {
      std::mutex mu;
      std::condition_variable_any never;
      std::unique_lock lock(mu);
      // The predicate is always false, so no wake-up ends the wait; only the stop token does.
      never.wait(lock, stop, [] { return false; });
      return fail(ai::plain_ai_error(ai::AiErrorCode::kCancelled, "멈췄습니다."));
    }
    // Sealed with the nonce of this very request, which is why the script holds bare bodies.
    return ai::RunOutput{testing::sealed(request.nonce, body), std::nullopt, 0};
  }

 private:
  storage::ProviderId id_;
  // Shared with the fixture and with other runners made from the same script, so the queue goes on
  // where an earlier runner left it.
  std::shared_ptr<RunnerScript> script_;
};

storage::Student student_of(const char* id, const char* name, std::uint32_t no,
                            std::uint32_t grade = 1) {
  storage::Student out = storage::test::make_student(id, "", grade, 1, no);
  out.name = name;
  return out;
}

storage::Class class_of(const char* id, const char* name, storage::ClassKind kind,
                        std::uint32_t year, std::vector<std::string> members) {
  storage::Class out = storage::test::make_class(id, std::move(members));
  out.name = name;
  out.kind = kind;
  out.school_year = year;
  // Both subject classes get the same subject, which makes SUB25 and SUB26 two school years of one
  // subject.
  if (kind == storage::ClassKind::kSubject) out.subject = "과학";
  return out;
}

storage::Note note_of(const char* id, const char* date, std::vector<std::string> keys,
                      const char* activity, const char* evidence) {
  storage::Note out = storage::test::make_note(id, "S1");
  out.date = date;
  // With no keys given, the section keys that make_note chose stay in place; the memo N3 relies on
  // this.
  if (!keys.empty()) out.fields.section_keys = std::move(keys);
  out.activity = activity;
  out.evidence = evidence;
  return out;
}

// Writes students, then classes, then notes. A failed ASSERT leaves only this function; the
// constructor still runs on, but the failure is recorded and gtest does not run the test body.
void seed(storage::RecordStoreState& s) {
  storage::Student s1 = student_of("S1", "홍길동", 1);
  // Set before the loop, because the braced list below copies s1.
  s1.former_names = {"홍길순"};
  for (const storage::Student& student :
       {s1, student_of("S2", "이지우", 2), student_of("S3", "김철수", 3),
        student_of("S4", "박하늘", 4), student_of("S5", "최서연", 5, 2)}) {
    ASSERT_TRUE(storage::persist_student_record(s, student));
  }
  storage::Class homeroom =
      class_of("H1", "1학년 1반", storage::ClassKind::kHomeroom, 2026, {"S1", "S2", "S3", "S4"});
  homeroom.ban = 1;
  // S1 has growth here and strength in SUB26, so a test can tell from the level in a request which
  // class it was taken from.
  homeroom.levels = {{"S1", storage::ClassLevel::kGrowth}};
  storage::Class sub26 = class_of("SUB26", "과학 1반", storage::ClassKind::kSubject, 2026,
                                  {"S1", "S2"});
  sub26.levels = {{"S1", storage::ClassLevel::kStrength}};
  for (const storage::Class& the_class :
       {homeroom, sub26,
        class_of("SUB25", "과학 2반", storage::ClassKind::kSubject, 2025, {"S5"})}) {
    ASSERT_TRUE(storage::persist_class_record(s, the_class));
  }
  storage::Note memo = note_of("N3", "2026-03-05", {}, "상담", "진로 상담을 먼저 신청함");
  memo.tags = {"메모"};
  storage::Note subject = note_of("N4", "2026-04-01", {"subject:SUB26"}, "실험 보고서",
                                  "변인 통제를 스스로 설계함");
  subject.class_id = "SUB26";
  // N2 names the classmate 김철수 in its evidence, so a request built from S1's notes has another
  // student's name to mask.
  for (const storage::Note& note :
       {note_of("N1", "2026-04-02", {"career"}, "직업 강연", "강연 뒤 간호사에게 질문을 두 개 함"),
        note_of("N2", "2026-04-03", {"club"}, "부원 모집", "김철수와 포스터를 그려 붙임"), memo,
        subject}) {
    ASSERT_TRUE(storage::persist_note_record(s, note));
  }
}

// A material has two parts: the record in the store and its text in a file under the data
// directory. The id MAT1 ties them together, so it must be the same in both places.
void seed_material(storage::RecordStoreState& s, const fs::path& data_dir) {
  storage::Material record;
  record.meta = storage::test::meta_of("MAT1");
  storage::Material& body = record;
  body.class_id = "H1";
  body.name = "발표 기록";
  ASSERT_TRUE(storage::persist_material_record(s, record));
  const fs::path text = storage::material_text_path(data_dir, "MAT1");
  // An ofstream does not create missing directories, so the parent has to exist before the text is
  // written.
  fs::create_directories(text.parent_path());
  std::ofstream(text, std::ios::binary) << "홍길동은 김철수와 발표 자료를 만들었다.\n다른 이야기\n";
}

// Content that is not a plain string, such as a list of parts, comes back as its JSON text, so a
// test can still search it.
std::string member_text(const json& message) {
  const json& content = message.at("content");
  return content.is_string() ? content.get<std::string>() : content.dump();
}

}  // namespace

// The inner block gives up write access to the store before add_draft asks for its own. S1 gets no
// draft here, so the first write for S1 starts from an empty section.
DraftWriteTest::DraftWriteTest() : ChatEntryTest(false, {}, with_program_bodies()) {
  {
    auto locked = harness_->store().write();
    seed(locked.state());
    seed_material(locked.state(), harness_->state().paths().data_dir);
  }
  // Ends with kPeerSentence, so a scripted answer that repeats the sentence overlaps a classmate's
  // draft.
  add_draft("D2", "S2", "career", std::string("이지우와 함께 진로 탐색 주간을 준비함. ") + kPeerSentence);
  add_draft("D3", "S3", "career", "김철수는 과학자를 꿈꾸며 탐구함. 실험 노트를 꾸준히 씀.");
  add_draft("D4", "S2", "subject_detail",
            "산화 환원 실험을 설계함. 실험 결과를 그래프로 정리해 발표함.", "SUB26");
  add_draft("D5", "S5", "subject_detail",
            "원소 주기율표를 조사함. 주기율표의 빈칸을 예측한 과정을 발표함.", "SUB25");
  change_settings([](storage::Settings& s) {
    s.profile.teacher_name = "한지민";
    s.profile.school_name = "미르고등학교";
  });
}

// Sets the flag that makes sent() read the server's requests. Nothing here sets it back, so a test
// should settle on the server or the runner. The key, the default provider, the address and the
// model are all stored before the first write.
void DraftWriteTest::use_server(const std::vector<std::string>& answers) {
  through_server_ = true;
  ASSERT_TRUE(ai::write_secret(secrets_, storage::ProviderId::kOpenaiCompat, "sk-test"));
  change_settings([&](storage::Settings& s) {
    s.ai.default_provider = storage::ProviderId::kOpenaiCompat;
    s.ai.openai_compat_base_url = server_.base_url();
    s.ai.models[storage::ProviderId::kOpenaiCompat] = "m1";
  });
  std::vector<testing::FakeAnswer> replies;
  for (const std::string& answer : answers) replies.push_back(server_answer(answer));
  server_.answer_each(testing::FakeRoute::kGenerate, std::move(replies));
}

// Replaces the answers still queued but keeps what was received. A test may call it again between
// writes: the next request gets the new first answer, and sent() still covers the earlier
// requests.
void DraftWriteTest::use_runner(const std::vector<std::string>& answers) {
  {
    std::lock_guard lock(runner_script_->mu);
    runner_script_->answers.assign(answers.begin(), answers.end());
  }
  // Captures the shared script rather than the fixture and ignores the manifest, so any tool that
  // is asked for gets a recording runner under the id of its context.
  cli_stand_in_ = [script = runner_script_](const ai::CliManifest&,
                                             const ai::ProviderContext& context) {
    return std::make_unique<RecordingRunner>(context.id, script);
  };
}

json DraftWriteTest::input(const json& more) {
  json out = {{"studentId", "S1"}, {"sectionKey", "career"}, {"mode", "new"}, {"chatId", kDraftChat}};
  // A key in `more` replaces the default of the same name as a whole, and new keys are added. A
  // null `more` iterates as empty and leaves the defaults.
  for (const auto& [key, value] : more.items()) out[key] = value;
  return {{"input", out}};
}

nlohmann::ordered_json DraftWriteTest::write(const json& more) { return ok("draft_write", input(more)); }

std::vector<SentDraftRequest> DraftWriteTest::sent() const {
  std::vector<SentDraftRequest> out;
  for (const json& line : log_lines()) {
    // Lines with another status are skipped, so a request's later log lines do not add entries.
    if (line.at("status") != "prepared") continue;
    SentDraftRequest request;
    request.kind = line.at("templateId");
    request.stage = line.value("stage", "");
    request.request_id = line.at("requestId");
    out.push_back(std::move(request));
  }
  std::vector<std::pair<std::string, std::string>> texts;
  if (through_server_) {
    for (const testing::RecordedRequest& request : server_.requests()) {
      std::pair<std::string, std::string> pair;
      const json body = json::parse(request.body);
      // The system message goes to the first member and a message of any other role to the second.
      // A later message for the same member overwrites the earlier one.
      for (const json& message : body.at("messages")) {
        (message.at("role") == "system" ? pair.first : pair.second) = member_text(message);
      }
      texts.push_back(std::move(pair));
    }
  } else {
    // Copies under the lock, since a runner may be appending on another thread.
    std::lock_guard lock(runner_script_->mu);
    texts = runner_script_->received;
  }
  // A differing count fails the test but does not stop it; the loop below ends at the shorter
  // list, so no index runs past either one.
  EXPECT_EQ(texts.size(), out.size());
  for (std::size_t at = 0; at < out.size() && at < texts.size(); ++at) {
    out[at].system = texts[at].first;
    out[at].user = texts[at].second;
  }
  return out;
}

std::vector<json> DraftWriteTest::log_lines() const {
  std::vector<json> lines;
  std::vector<fs::path> files;
  std::error_code ignored;
  // The error code keeps a missing log directory from throwing. It reads as no lines, which is
  // what a test that expects no requests needs.
  for (const auto& entry : fs::directory_iterator(harness_->state().paths().ai_log_dir, ignored)) {
    files.push_back(entry.path());
  }
  // Directory order is unspecified. Reading the files in name order gives sent() a stable sequence
  // to pair with the texts.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  }
  return lines;
}

std::vector<std::string> DraftWriteTest::labels(const std::string& key) const {
  std::vector<std::string> out;
  for (const json& payload : progress(key)) {
    if (payload.contains("label")) out.push_back(payload.at("label"));
  }
  return out;
}

std::vector<std::string> DraftWriteTest::steps(const std::string& key) const {
  std::vector<std::string> out;
  for (const json& payload : progress(key)) {
    if (!payload.contains("step")) continue;
    const json& step = payload.at("step");
    // A missing half becomes an empty string, so a step with only a done text reads "|done".
    out.push_back(step.value("now", "") + "|" + step.value("done", ""));
  }
  return out;
}

// The class is part of the key: without class_id this looks up the draft stored without a class,
// not the one of a subject class.
std::optional<storage::Draft> DraftWriteTest::draft_of(const std::string& student,
                                                       const std::string& section,
                                                       std::optional<std::string> class_id) {
  return domain::get_draft_by_key(harness_->store(),
                                  storage::DraftKey{student, section, std::move(class_id)});
}

void DraftWriteTest::add_note(storage::Note note) {
  auto locked = harness_->store().write();
  ASSERT_TRUE(storage::persist_note_record(locked.state(), note));
}

// Sets the current text directly and takes write access only for the save, so the caller must not
// hold it.
void DraftWriteTest::add_draft(const std::string& id, const std::string& student,
                               const std::string& section, const std::string& text,
                               std::optional<std::string> class_id) {
  storage::Draft draft = storage::test::make_draft(id, student, section, std::move(class_id));
  draft.current = text;
  draft.status = storage::DraftStatus::kWriting;
  auto locked = harness_->store().write();
  ASSERT_TRUE(storage::persist_draft_record(locked.state(), draft));
}

std::string draft_answer(const std::string& text, const std::string& short_reason,
                         const std::string& thread, const json& ask) {
  // Dumping through json escapes quotes and line breaks in the texts, which keeps the answer body
  // valid.
  return json{{"text", text}, {"thread", thread}, {"short", short_reason}, {"ask", ask}}.dump();
}

testing::FakeAnswer server_answer(const std::string& body) {
  // The answer is queued before any request exists, so it is sealed with the fixed kFakeNonce, not
  // with a real request's nonce.
  return testing::reply(200,
                        testing::openai_answer_body(testing::sealed(testing::kFakeNonce, body)));
}

// Fills with three-byte syllables, then single letters. For 500 bytes without a lead, 166
// syllables make 498, one letter makes 499 and the period 500. For 1,080 it takes 359 syllables,
// two letters and the period. The lead must be at least one byte shorter than `bytes`; otherwise
// the result is just the lead and a period, longer than asked.
std::string text_of_bytes(std::size_t bytes, const std::string& lead) {
  std::string out = lead;
  std::size_t used = lint::neis_length(out).bytes;
  // Leaves one byte for the final period.
  while (used + 3 < bytes) {
    out += "가";
    used += 3;
  }
  while (used + 1 < bytes) {
    out += "a";
    ++used;
  }
  return out + ".";
}

}  // namespace mireudam::chat::test
