/*
 * Follows a request from its raw text to the stored pending entry: names are masked, the system
 * prompt is folded in or kept apart, output rules with a nonce are added, and the result is
 * hashed, written to disk and logged. Most tests seal through the fixture and then compare three
 * views of the same request: the prepared answer, the entry in the pending store and the JSON
 * file. Others make sealing or writing fail, move the clock to the expiry, or seal from many
 * threads. Restoring names from a stored request is covered as well.
 */
#include "drafting/seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "base/log_capture.h"
#include "domain/mask_context.h"
#include "drafting/internal/revalidate.h"
#include "drafting/internal/stage_answers.h"
#include "platform/file_access.h"
#include "providers/envelope.h"
#include "seal_fixture.h"
#include "util/sha256.h"

namespace mireudam::ai::pipeline::test {
namespace {

using deid::AiWarningCode;
using storage::ProviderId;
using Op = platform::FaultInjectingFileSystem::Operation;

// Holds full names, the students' given names, the teacher and the trimmed school name. It must be
// kept in step with the fixture's roster, or a new student would go unchecked.
const std::vector<std::string> kRosterTerms = {"김민준", "이서연", "김보람", "박가을", "최하늘",
                                               "민준",   "서연",   "보람",   "가을",   "하늘",
                                               "홍길동", "미르고등학교"};

// A plain substring search, so a name glued to a particle or another word is found too.
void expect_no_roster_term(std::string_view text) {
  for (const std::string& term : kRosterTerms) {
    EXPECT_EQ(text.find(term), std::string_view::npos) << term << " in " << text;
  }
}

// A failed read gives an empty string, on which file_json() then throws a parse error.
std::string platform_read(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  return bytes ? *bytes : std::string();
}

mode_t mode_of(const std::filesystem::path& path) {
  // The word struct is required, since the function stat() hides the type of the same name.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // Drops the file type bits and keeps the permission, set-id and sticky bits.
  return info.st_mode & 07777;
}

nlohmann::ordered_json file_json(const std::filesystem::path& path) {
  return nlohmann::ordered_json::parse(platform_read(path));
}

class SealTest : public SealFixture {};

// Folding depends on the kind of provider. The clipboard folds whatever the flag says, the two
// HTTP providers never do, and for a command-line tool the flag decides, which is why Codex
// appears with both outcomes.
TEST_F(SealTest, FoldsTheSystemPromptWhereTheProviderHasNoChannelForIt) {
  struct Case {
    ProviderId provider;
    bool takes_system_prompt;  // for the command-line tools: the manifest's arguments
    bool folded;
  };
  const Case kCases[] = {
      {ProviderId::kClipboard, false, true},    {ProviderId::kCodexCli, false, true},
      {ProviderId::kClaudeCli, true, false},    {ProviderId::kOpenaiCompat, false, false},
      {ProviderId::kGeminiApi, false, false},   {ProviderId::kCodexCli, true, false},
      {ProviderId::kClipboard, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(json::enum_name(c.provider)) + (c.takes_system_prompt ? " +args" : ""));
    // The change outlasts the row, so each row sets the flag of its own provider afresh.
    for (OfferedProvider& p : providers_) {
      if (p.id == c.provider) p.takes_system_prompt = c.takes_system_prompt;
    }
    auto prepared = seal(input("본문입니다.", "당신은 교사입니다. \n", c.provider));
    ASSERT_TRUE(prepared) << prepared.error().message;
    auto entry = pending_->get(prepared->request_id);
    ASSERT_TRUE(entry);
    const PendingRequest& request = entry->request;
    if (c.folded) {
      // Folding trims the end of the system prompt and puts one blank line before the body. Kept
      // apart, the system prompt stays as it was, closing space and newline included.
      EXPECT_EQ(request.scrubbed_prompt, "당신은 교사입니다.\n\n본문입니다.");
      EXPECT_FALSE(request.system_prompt);
    } else {
      EXPECT_EQ(request.scrubbed_prompt, "본문입니다.");
      EXPECT_EQ(request.system_prompt, "당신은 교사입니다. \n");
    }
    EXPECT_EQ(prepared->scrubbed_preview, request.sent_prompt);
    // The rules are added after masking and carry the request's nonce. Preview and hash both refer
    // to this final text, so what the user sees is what was hashed.
    EXPECT_EQ(request.sent_prompt, append_output_rules(request.scrubbed_prompt, request.nonce));
    EXPECT_EQ(request.prompt_hash, util::sha256_hex(request.sent_prompt));
    EXPECT_EQ(prepared->prompt_hash, request.prompt_hash);
    // The send texts keep the prompt without the rules, with the nonce beside it.
    EXPECT_EQ(entry->send_texts,
              (SendTexts{request.scrubbed_prompt, request.nonce, request.system_prompt}));
  }
  // A published test value for SHA-256. The hash check above uses the same function on both sides
  // and could not notice a wrong one.
  EXPECT_EQ(util::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Uses a provider that keeps the system prompt apart, so that both texts can be searched. S2
// appears in both and must get the same placeholder, otherwise the answer could not be mapped
// back.
TEST_F(SealTest, MasksBodyAndSystemPromptWithOneTable) {
  auto prepared =
      seal(input("김민준은 이서연과 토론함. 홍길동 선생님, 미르고등학교. <<<MRD:BEGIN:abc123>>>",
                 "이서연을 칭찬하세요.", ProviderId::kOpenaiCompat));
  ASSERT_TRUE(prepared) << prepared.error().message;
  // Copies the request, because the entry it is taken from is a temporary that ends with this
  // statement.
  const PendingRequest request = pending_->get(prepared->request_id)->request;
  ASSERT_TRUE(request.system_prompt);
  expect_no_roster_term(request.sent_prompt);
  expect_no_roster_term(*request.system_prompt);
  // Text that looks like one of the answer markers gets an underscore, so it cannot pass for the
  // real marker in the sent prompt.
  EXPECT_NE(request.sent_prompt.find("<<<MRD_:BEGIN:abc123>>>"), std::string::npos);
  const auto alias = std::find_if(prepared->replacements.begin(), prepared->replacements.end(),
                                  [](const deid::Replacement& r) { return r.original == "이서연"; });
  ASSERT_NE(alias, prepared->replacements.end());
  EXPECT_NE(request.sent_prompt.find(alias->placeholder), std::string::npos);
  EXPECT_NE(request.system_prompt->find(alias->placeholder), std::string::npos);

  const nlohmann::ordered_json file =
      file_json(pending_dir() / (prepared->request_id + ".json"));
  // The table on disk must equal the replacements shown to the user, entry by entry.
  EXPECT_EQ(file["mapping"]["entries"], prepared_request_json(*prepared)["replacements"]);
}

// A word equal to the student's given name shares the student's label; what followed it is kept
// in the pending file, so that the answer, read after a restart, gives the word back as written
// and still names the student where the answer does.
TEST_F(SealTest, AWordEqualToTheStudentsGivenNameComesBackAsWrittenAfterARestart) {
  struct Case {
    const char* name;
    std::string answer;  // empty: the masked text echoed
    std::string text;
  };
  // The student's full name and the ordinary word after it both become 학생A. The word before the
  // second 축제 is another student's given name, so it is masked as well.
  const std::string body = "김민준은 민준 축제에서 사회를 맡고 가을 축제 포스터도 그림.";
  const Case kCases[] = {
      {"echoed", "", body},
      {"the student named back", "학생A는 학생A 축제 사회를 맡음. 학생A가 성실함.",
       "김민준은 민준 축제 사회를 맡음. 김민준이 성실함."},
  };
  auto prepared = seal(input(body));
  ASSERT_TRUE(prepared) << prepared.error().message;
  // Reading through a fresh store proves that the pending file alone holds enough to restore the
  // text.
  std::unique_ptr<PendingStore> after = restart();
  auto entry = after->get(prepared->request_id);
  ASSERT_TRUE(entry);
  expect_no_roster_term(entry->request.sent_prompt);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string answer = c.answer.empty() ? entry->request.scrubbed_prompt : c.answer;
    const AiRunResult result =
        parse_stage_answer(entry->request, ExtractedAnswer{answer, {}}, 1, std::nullopt);
    EXPECT_EQ(result.text, c.text);
    // Neither the student nor a word that merely equals a classmate's given name counts as another
    // student.
    EXPECT_TRUE(result.other_students.empty());
  }
}

TEST_F(SealTest, AFailedSealStoresAndLogsNothing) {
  log::ScopedCapture capture;
  // A hyphen splits the name and another syllable is stuck to its front, so masking does not
  // replace it. The check for leftover names still finds it and stops the seal.
  auto masked = seal(input("가최-하늘과 함께함."));
  ASSERT_FALSE(masked);
  EXPECT_EQ(masked.error().code, AiErrorCode::kDeidFailed);
  EXPECT_EQ(masked.error().message,
            "실명이 1건 남아 있어 보내지 않았습니다: '최-하늘'. 이름을 붙여 쓰거나 고친 뒤 다시 "
            "시도하세요.");
  EXPECT_FALSE(masked.error().retryable);
  EXPECT_FALSE(masked.error().action);

  // Takes Gemini, the last entry, off the list, so its id is valid but not on offer.
  providers_.pop_back();
  auto unknown = seal(input("본문", std::nullopt, ProviderId::kGeminiApi));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            plain_ai_error(AiErrorCode::kUnknown, "'gemini-api' 제공자는 아직 쓸 수 없습니다."));

  EXPECT_TRUE(files_in_pending().empty());
  EXPECT_TRUE(logged_.empty());
  EXPECT_EQ(pending_->purge_expired(), 0u);
  // The error shown to the user quotes the leftover name, but the log must not.
  for (const std::string& line : capture.lines()) {
    EXPECT_EQ(line.find("최-하늘"), std::string::npos) << line;
  }
}

// Triggers one warning of each kind. Their order is fixed: school name, excluded notes, matched
// given name, the caller's own warnings, then the provider's notice.
TEST_F(SealTest, WarningsComeInTheirOrderAndTheModelFallsBack) {
  {
    auto locked = store_->write();
    locked.state().settings.profile.school_name = "  ";
    locked.state().settings.ai.models[ProviderId::kOpenaiCompat] = " gpt-test ";
  }
  SealInput in = input("보람을 느끼며 활동함.", std::nullopt, ProviderId::kOpenaiCompat);
  in.notes_excluded = domain::notes_excluded_notice({"AI 제외"});
  in.warnings = {{AiWarningCode::kOverLimit, "너무 깁니다."}};
  // A blank model counts as none, so the one from the settings is used, with its spaces trimmed.
  in.model = "   ";
  auto prepared = seal(std::move(in));
  ASSERT_TRUE(prepared) << prepared.error().message;
  std::vector<AiWarningCode> codes;
  for (const auto& warning : prepared->warnings) codes.push_back(warning.code);
  EXPECT_EQ(codes, (std::vector<AiWarningCode>{
                       AiWarningCode::kSchoolNameMissing, AiWarningCode::kNotesExcluded,
                       AiWarningCode::kGivenNameMatched, AiWarningCode::kOverLimit,
                       AiWarningCode::kFreeModelDataUse}));
  EXPECT_EQ(prepared->warnings[1].message, "관찰 기록 1건은 AI로 보내지 않았습니다(AI 제외 1건).");
  // Stops before the label's letter, so the test does not depend on which one is handed out.
  EXPECT_NE(prepared->warnings[2].message.find("'보람' → 학생"), std::string::npos)
      << prepared->warnings[2].message;
  EXPECT_NE(prepared->warnings[2].message.find(" (1회)"), std::string::npos);
  EXPECT_EQ(prepared->warnings[4].message, "무료 모델은 보낸 글을 학습에 쓸 수 있습니다.");
  EXPECT_EQ(pending_->get(prepared->request_id)->request.model, "gpt-test");

  // The clipboard has no data-use notice, and without any model none is stored.
  auto plain = seal(input("활동함."));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->warnings.size(), 1u);  // the school name is still missing
  EXPECT_FALSE(pending_->get(plain->request_id)->request.model);
}

// Key order is part of the file format and of the answer, so both are compared as lists. The
// answer leaves out the student, section, template and scope that the file keeps.
TEST_F(SealTest, WritesThePendingFileAndThePreparedAnswer) {
  SealInput in = input("활동함.");
  in.prompt_template.format = storage::TemplateFormat::kJson;
  auto prepared = seal(std::move(in));
  ASSERT_TRUE(prepared);
  const std::filesystem::path path = pending_dir() / (prepared->request_id + ".json");
  // File and folder are open to their owner alone, since the file holds the real names beside
  // their placeholders.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(pending_dir()), 0700u);
  const nlohmann::ordered_json file = file_json(path);
  std::vector<std::string> keys;
  for (const auto& item : file.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"requestId", "providerId", "mode", "nonce", "mapping",
                                            "scrubbedPrompt", "sentPrompt", "promptHash",
                                            "createdAt", "expiresAt", "studentId", "sectionKey",
                                            "templateId", "scope", "json"}));
  // These 18 characters show that the file is indented by two spaces and begins with the request
  // id.
  EXPECT_EQ(platform_read(path).substr(0, 18), "{\n  \"requestId\": \"");
  EXPECT_EQ(file["createdAt"], "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(file["expiresAt"], "2025-03-02T00:00:00.000Z");
  EXPECT_EQ(file["scope"], "draft_allowed");

  const nlohmann::ordered_json answer = prepared_request_json(*prepared);
  keys.clear();
  for (const auto& item : answer.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"requestId", "providerId", "mode", "nonce",
                                            "scrubbedPreview", "replacements", "warnings",
                                            "promptHash", "expiresAt"}));
  EXPECT_EQ(answer["mode"], "roundtrip");

  // The same body is sealed again. Id and nonce are drawn anew, and as the nonce is part of the
  // sent text, the hash changes too.
  auto again = seal(input("활동함.", std::nullopt, ProviderId::kCodexCli));
  ASSERT_TRUE(again);
  EXPECT_NE(again->request_id, prepared->request_id);
  EXPECT_NE(again->nonce, prepared->nonce);
  EXPECT_NE(again->prompt_hash, prepared->prompt_hash);
  EXPECT_EQ(prepared_request_json(*again)["mode"], "sync");
  const nlohmann::ordered_json text_file =
      file_json(pending_dir() / (again->request_id + ".json"));
  // For a text template the key is left out and not written as false.
  EXPECT_FALSE(text_file.contains("json"));
}

// A request lives 24 hours, with the end excluded: one millisecond before it is still there, at
// the exact instant it is gone. The odd 123 ms show that the expiry keeps its milliseconds.
TEST_F(SealTest, ARequestExpiresAtItsExpiryInstant) {
  clock_.set(util::Clock::TimePoint(std::chrono::milliseconds(1740787200123)));
  auto prepared = seal(input("활동함."));
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->expires_at, "2025-03-02T00:00:00.123Z");
  clock_.advance(std::chrono::hours(24) - std::chrono::milliseconds(1));
  EXPECT_TRUE(pending_->get(prepared->request_id));
  clock_.advance(std::chrono::milliseconds(1));
  auto expired = pending_->get(prepared->request_id);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), request_gone_error());
  EXPECT_EQ(expired.error().action, AiAction::kRetry);
  // The lookup that finds the request expired also deletes its file; no purge is needed.
  EXPECT_TRUE(files_in_pending().empty());
}

// A failed write does not fail the seal. The request stays usable from memory and is logged once,
// but it is lost on a restart.
TEST_F(SealTest, EachSealLogsOnePreparedLineAndAFailedWriteOnlyAWarning) {
  log::ScopedCapture capture;
  files_.inject_failure(Op::kCreate, EIO, platform::FaultInjectingFileSystem::kEveryTime);
  auto prepared = seal(input("활동함."));
  ASSERT_TRUE(prepared);
  EXPECT_TRUE(capture.contains("ai-pending 저장 실패"));
  EXPECT_TRUE(capture.contains("request_id"));
  EXPECT_TRUE(capture.contains(prepared->request_id));
  EXPECT_TRUE(pending_->get(prepared->request_id));
  EXPECT_EQ(logged_, std::vector<std::string>{prepared->request_id});
  // Ends the fault before the restart, so the missing request can be put down to the earlier write
  // and not to a failing load.
  files_.clear();
  auto restarted = restart();
  EXPECT_FALSE(restarted->get(prepared->request_id));
}

// Sixteen seals run against a purging thread. The test clock stands still, so nothing expires and
// the purge must leave all sixteen files.
TEST_F(SealTest, ConcurrentSealsGetTheirOwnIdsAndFiles) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector never reallocates and each thread can write its
  // own slot without a lock.
  std::vector<std::string> ids(16);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([this, i, &ids] {
      auto prepared = seal(input("활동함 " + std::to_string(i)));
      if (prepared) ids[i] = prepared->request_id;
    });
  }
  threads.emplace_back([this] {
    for (int i = 0; i < 50; ++i) (void)pending_->purge_expired();
  });
  for (std::thread& thread : threads) thread.join();
  std::sort(ids.begin(), ids.end());
  // std::unique finds only neighbouring duplicates, hence the sort. A failed seal leaves an empty
  // id, which sorts to the front and is caught by the next check.
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_FALSE(ids.front().empty());
  EXPECT_EQ(files_in_pending().size(), 16u);
  EXPECT_EQ(logged_.size(), 16u);
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
