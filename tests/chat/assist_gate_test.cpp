/*
 * Checks how a chat call gets from the settings to a provider. ai_assist_gate() weighs the chosen
 * provider, the AI scope and the kind of work, and gives either a refusal or a request record,
 * from which provider_for_request() finds the provider. The fixture builds a runtime over a
 * temporary root, and the tests change only a copy of the settings, never the stored ones. The
 * last test needs no fixture: the begin_ functions share one registry, where a job occupies its
 * conversation's key until its handle is destroyed.
 */
#include "chat/internal/assist_gate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "chat/chat_entry.h"
#include "providers/ai_runtime.h"
#include "providers/program_services.h"
#include "storage/record_files.h"
#include "support/store_fixture.h"

namespace mireudam::chat {
namespace {

using storage::AiScope;
using storage::ProviderId;
using storage::Settings;

// Expected from two places: the gate, when the clipboard is the chosen provider, and
// provider_for_request(), when a request names it.
constexpr const char* kConnection =
    "AI 연결이 필요합니다. 설정에서 Claude·ChatGPT·무료 키 중 하나를 연결해 주세요. "
    "(복사·붙이기 방식으로는 대화할 수 없습니다.)";
constexpr const char* kScopeOff =
    "AI 보조가 꺼져 있습니다. 설정 → AI → 'AI 보조 범위'를 '윤문만' 또는 '초안 허용'으로 바꾸면 쓸 수 "
    "있습니다.";
constexpr const char* kDraftRefused =
    "초안 쓰기는 설정 → AI → 'AI 보조 범위'가 '초안 허용'일 때만 쓸 수 있습니다(지금: '윤문만').";

// The program's providers over a temporary root (nothing is run).
class AssistGateTest : public storage::test::StoreFixture {
 protected:
  void SetUp() override {
    paths_.ai_work_dir = paths_.root / "ai-work";
    std::filesystem::create_directories(paths_.ai_work_dir);
    // Replaces the whole mode instead of adding to it, so bits for group and others left by the
    // umask are removed. The directory must already exist at this point.
    std::filesystem::permissions(paths_.ai_work_dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // Shared because both the runtime and the fixture keep using the store.
    store_ = std::shared_ptr<storage::RecordStore>(load());
    ai::AiRuntimeServices services;
    services.factory = ai::program_provider_factory();
    services.clock = &clock_;
    auto built = ai::build_ai_runtime(paths_, store_, services);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use runtime_
    // without checking it.
    ASSERT_TRUE(built) << built.error().message;
    runtime_ = *built;
  }

  // Works on a snapshot, so a test can change the result freely without touching the store.
  Settings settings(ProviderId provider, AiScope scope) const {
    Settings s = store_->settings_snapshot();
    s.ai.default_provider = provider;
    s.ai.scope = scope;
    return s;
  }

  // S1 and C1 are passed along so that the request test can find them again. The token comes from
  // stop_, which lets a test cancel a request it has already received.
  Result<ChatAiRequest, ai::AiError> gate(const Settings& s, ModelNeed need) {
    return ai_assist_gate(runtime_, *store_, s, need, stop_.get_token(), "S1", "C1");
  }

  std::shared_ptr<storage::RecordStore> store_;
  std::shared_ptr<ai::AiRuntime> runtime_;
  std::stop_source stop_;
};

TEST_F(AssistGateTest, RefusalsInTheirOrder) {
  struct Case {
    const char* name;
    ProviderId provider;
    AiScope scope;
    ModelNeed need;
    std::optional<ai::AiErrorCode> code;
    const char* message;
  };
  // Several cases break two rules at once to pin the order. The clipboard with scope off reports
  // the missing connection, not the scope; a draft with scope off gets the general scope message,
  // not the one about drafts.
  const Case kCases[] = {
      {"the clipboard before the scope", ProviderId::kClipboard, AiScope::kOff, ModelNeed::kChat,
       ai::AiErrorCode::kNotInstalled, kConnection},
      {"scope off refuses a chat", ProviderId::kClaudeCli, AiScope::kOff, ModelNeed::kChat,
       ai::AiErrorCode::kScopeDenied, kScopeOff},
      {"scope off refuses an agent", ProviderId::kCodexCli, AiScope::kOff, ModelNeed::kAgent,
       ai::AiErrorCode::kScopeDenied, kScopeOff},
      {"scope off before the draft scope", ProviderId::kClaudeCli, AiScope::kOff, ModelNeed::kDraft,
       ai::AiErrorCode::kScopeDenied, kScopeOff},
      {"polish only refuses a draft", ProviderId::kClaudeCli, AiScope::kPolishOnly,
       ModelNeed::kDraft, ai::AiErrorCode::kScopeDenied, kDraftRefused},
      {"polish only passes a chat", ProviderId::kClaudeCli, AiScope::kPolishOnly, ModelNeed::kChat,
       std::nullopt, ""},
      {"draft allowed passes a draft", ProviderId::kOpenaiCompat, AiScope::kDraftAllowed,
       ModelNeed::kDraft, std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto request = gate(settings(c.provider, c.scope), c.need);
    if (!c.code) {
      EXPECT_TRUE(request);
      continue;
    }
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().code, *c.code);
    EXPECT_EQ(request.error().message, c.message);
    EXPECT_FALSE(request.error().detail);
    EXPECT_FALSE(request.error().retryable);
    // Only the connection refusal offers an action; the scope refusals carry none.
    EXPECT_EQ(request.error().action.has_value(), *c.code == ai::AiErrorCode::kNotInstalled);
  }
  // A true result here means refused, the reverse of the gate's own result. A picture is refused
  // with scope off but, unlike a draft, passes with polish only.
  EXPECT_TRUE(draft_scope_gate(AiScope::kOff, ModelNeed::kPicture));
  EXPECT_FALSE(draft_scope_gate(AiScope::kPolishOnly, ModelNeed::kPicture));
  EXPECT_FALSE(draft_scope_gate(AiScope::kDraftAllowed, ModelNeed::kDraft));
}

TEST_F(AssistGateTest, TheRequestRecord) {
  Settings s = settings(ProviderId::kOpenaiCompat, AiScope::kDraftAllowed);
  // An address of spaces only counts as not set; the next one loses its outer spaces.
  s.ai.openai_compat_base_url = "   ";
  EXPECT_FALSE(gate(s, ModelNeed::kChat)->base_url);
  s.ai.openai_compat_base_url = " http://127.0.0.1:9/v1 ";
  s.ai.timeout_sec = 5;
  auto compat = gate(s, ModelNeed::kChat);
  ASSERT_TRUE(compat);
  EXPECT_EQ(compat->base_url, "http://127.0.0.1:9/v1");
  EXPECT_EQ(compat->timeout_sec, 5u);
  EXPECT_FALSE(compat->thinking);
  EXPECT_EQ(compat->student_id, "S1");
  EXPECT_EQ(compat->class_id, "C1");
  EXPECT_EQ(compat->store, store_.get());
  EXPECT_FALSE(compat->progress);

  s.ai.default_provider = ProviderId::kGeminiApi;
  // The address is still in the settings, but a request for this provider must not carry it.
  EXPECT_FALSE(gate(s, ModelNeed::kDraft)->base_url);
  EXPECT_TRUE(gate(s, ModelNeed::kDraft)->thinking);

  // An unpicked codex call still carries its plan; the token is the job's.
  s.ai.default_provider = ProviderId::kCodexCli;
  auto codex = gate(s, ModelNeed::kAgent);
  ASSERT_TRUE(codex && codex->plan);
  // Without a pick the plan holds a single candidate that names no model.
  EXPECT_EQ(codex->plan->plan.candidates, (std::vector<FallbackCandidate>{{std::nullopt, true}}));
  EXPECT_FALSE(codex->picked);
  EXPECT_TRUE(codex->thinking);
  // The request was made before the stop and still sees it, because token and source share one
  // state. The source stays stopped, so the Claude request below carries a stopped token too, and
  // the gate passes it all the same.
  stop_.request_stop();
  EXPECT_TRUE(codex->cancel.stop_requested());

  // A Claude pick: its model and effort, and the plan over the runtime's Claude list.
  s.ai.default_provider = ProviderId::kClaudeCli;
  // The workbench settings are optional and must exist before a pick can be stored in them.
  s.workbench = storage::WorkbenchSettings{};
  // The pick leaves its second value empty, and the request comes out with the effort "medium".
  s.workbench->picks[ProviderId::kClaudeCli] = {"claude-sonnet-4-5", std::nullopt, false};
  auto claude = gate(s, ModelNeed::kDraft);
  ASSERT_TRUE(claude);
  EXPECT_EQ(claude->model, "claude-sonnet-4-5");
  EXPECT_EQ(claude->effort, "medium");
  EXPECT_TRUE(claude->picked);
  EXPECT_EQ(claude->plan->plan.models, runtime_->manifest().providers.claude_cli.models);

  std::vector<std::string> seen;
  attach_progress_sink(*claude, [&](const ai::ChatProgress& p) { seen.push_back("first" + p.target_key); },
                       "k1");
  // A second sink replaces the first instead of joining it. The update below therefore leaves
  // exactly one entry, "second" + "k2".
  attach_progress_sink(*claude, [&](const ai::ChatProgress& p) { seen.push_back("second" + p.target_key); },
                       "k2");
  ASSERT_TRUE(claude->progress);
  EXPECT_EQ(claude->progress->target_key, "k2");
  ai::ChatProgress update;
  update.target_key = "k2";
  (*claude->progress->sink)(update);
  EXPECT_EQ(seen, std::vector<std::string>{"secondk2"});
}

TEST_F(AssistGateTest, ProviderOfARequestAndTheClassOfAnAgentsTarget) {
  for (const ProviderId id : {ProviderId::kClaudeCli, ProviderId::kOpenaiCompat}) {
    auto asked = gate(settings(id, AiScope::kDraftAllowed), ModelNeed::kChat);
    ASSERT_TRUE(asked);
    auto provider = provider_for_request(*asked);
    ASSERT_TRUE(provider) << provider.error().message;
    EXPECT_EQ((*provider)->id(), id);
    EXPECT_NE((*provider)->as_sync(), nullptr);
  }
  // Starts from a request that passed and changes its provider afterwards, since the gate itself
  // refuses the clipboard.
  auto request = gate(settings(ProviderId::kOpenaiCompat, AiScope::kDraftAllowed), ModelNeed::kChat);
  ASSERT_TRUE(request);
  // The clipboard bridge has no one-shot runner.
  request->provider = ProviderId::kClipboard;
  auto none = provider_for_request(*request);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ai::AiErrorCode::kNotInstalled);
  EXPECT_EQ(none.error().action, ai::AiAction::kRecheck);
  EXPECT_EQ(none.error().message, kConnection);

  {
    // The inner block releases the write lock before the store is read again below.
    auto locked = store_->write();
    storage::Class homeroom = storage::test::make_class("H1", {});
    storage::Class subject = storage::test::make_class("SUB", {});
    subject.kind = storage::ClassKind::kSubject;
    ASSERT_TRUE(storage::persist_class_record(locked.state(), homeroom));
    ASSERT_TRUE(storage::persist_class_record(locked.state(), subject));
  }
  const storage::Class held = *store_->get_class("SUB");
  // Only a subject class is returned. The homeroom's room gives none, while the subject's room is
  // looked up in the store without a record passed in. A student's chat gives the record passed in
  // when its target names that class, and a general chat gives none even with a record at hand.
  EXPECT_FALSE(target_class_record(*store_, storage::ChatTarget::room("H1"), nullptr));
  EXPECT_EQ(target_class_record(*store_, storage::ChatTarget::room("SUB"), nullptr), held);
  EXPECT_EQ(target_class_record(*store_, storage::ChatTarget::student("S1", "SUB"), &held), held);
  EXPECT_FALSE(target_class_record(*store_, storage::ChatTarget::student("S1"), nullptr));
  EXPECT_FALSE(target_class_record(*store_, storage::ChatTarget::general("G"), &held));
}

TEST(ChatJobOpeningTest, OneJobPerConversation) {
  ChatJobRegistry registry;
  const auto x1 = storage::ChatTarget::student("S1", std::nullopt, "X1");
  // The handle keeps the conversation busy for as long as it lives, so it must outlast the
  // refusals checked below.
  auto turn = begin_turn_job(registry, x1);
  ASSERT_TRUE(turn);
  // Drafting and the agent of the same conversation share its key and are refused busy.
  auto draft = begin_draft_job(registry, "S1", std::nullopt, "X1");
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().message,
            "이 대화에서 AI가 아직 일하는 중입니다. 끝나거나 「멈추기」를 누른 뒤 다시 보내 주세요.");
  EXPECT_FALSE(begin_agent_job(registry, x1));
  // The refused calls did not end the running job.
  EXPECT_TRUE(registry.running(turn->key()));
  // Another conversation of the student runs beside it.
  EXPECT_TRUE(begin_draft_job(registry, "S1", std::nullopt, "X2"));

  // Rooms and general chats are refused as plain turns, and the refusal must not leave a job in
  // the registry.
  for (const auto& target : {storage::ChatTarget::room("H1"), storage::ChatTarget::general("G")}) {
    auto refused = begin_turn_job(registry, target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              ai::plain_ai_error(ai::AiErrorCode::kUnknown,
                                 "반 전체 대화방의 AI는 다음 판(2단계)에서 열립니다. 지금은 왼쪽 "
                                 "명단에서 학생을 골라 대화해 주세요."));
    EXPECT_FALSE(registry.running(chat_conversation_key(target)));
  }
  // The agent may open a room that a plain turn may not. The returned handle is a temporary, so
  // this job ends with the statement.
  EXPECT_TRUE(begin_agent_job(registry, storage::ChatTarget::room("H1")));
  // Copied first, because the handle is moved from and destroyed on the next line, while the key
  // is still needed for the check after it.
  const std::string key = turn->key();
  { auto ended = std::move(*turn); }
  EXPECT_FALSE(registry.running(key));
  // The same call was refused as busy above; with the turn's handle gone, it succeeds.
  EXPECT_TRUE(begin_draft_job(registry, "S1", std::nullopt, "X1"));
}

}  // namespace
}  // namespace mireudam::chat
