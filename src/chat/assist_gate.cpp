/*
 * Decides whether a chat or draft may go to the AI and packs what the call needs into a
 * ChatAiRequest. ai_assist_gate refuses on the provider and then on the scope before it chooses a
 * model and a fallback plan. A progress sink is attached to the finished request separately, and
 * provider_for_request later finds the provider object in the request's own runtime.
 * target_class_record stands apart from that path and picks the class record that belongs to a
 * chat target.
 */
#include "chat/internal/assist_gate.h"

#include <fmt/format.h>

#include "providers/ai_runtime.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using storage::AiScope;
using storage::ProviderId;

}  // namespace

ai::AiError chat_connection_needed() {
  ai::AiError error = ai::plain_ai_error(
      ai::AiErrorCode::kNotInstalled,
      fmt::format("{} (복사·붙이기 방식으로는 대화할 수 없습니다.)",
                  "AI 연결이 필요합니다. 설정에서 Claude·ChatGPT·무료 키 중 하나를 연결해 주세요."));
  error.action = ai::AiAction::kRecheck;
  return error;
}

// kOff refuses every need. kPolishOnly refuses only kDraft, so a kChat request still passes under
// it.
std::optional<ai::AiError> draft_scope_gate(AiScope scope, ModelNeed need) {
  if (scope == AiScope::kOff) {
    return ai::plain_ai_error(ai::AiErrorCode::kScopeDenied,
                              "AI 보조가 꺼져 있습니다. 설정 → AI → 'AI 보조 범위'를 '윤문만' 또는 "
                              "'초안 허용'으로 바꾸면 쓸 수 있습니다.");
  }
  if (need == ModelNeed::kDraft && scope == AiScope::kPolishOnly) {
    return ai::plain_ai_error(ai::AiErrorCode::kScopeDenied,
                              "초안 쓰기는 설정 → AI → 'AI 보조 범위'가 '초안 허용'일 때만 쓸 수 "
                              "있습니다(지금: '윤문만').");
  }
  return std::nullopt;
}

Result<ChatAiRequest, ai::AiError> ai_assist_gate(std::shared_ptr<ai::AiRuntime> runtime,
                                                  storage::RecordStore& store,
                                                  const storage::Settings& settings,
                                                  ModelNeed need, std::stop_token cancel,
                                                  std::string student_id,
                                                  std::optional<std::string> class_id) {
  const ProviderId provider = settings.ai.default_provider;
  // Comes before the scope test, so with the clipboard provider and the scope off the teacher is
  // told about the connection first.
  if (provider == ProviderId::kClipboard) return fail(chat_connection_needed());
  if (auto refused = draft_scope_gate(settings.ai.scope, need)) return fail(std::move(*refused));

  ChatAiRequest request;
  if (provider == ProviderId::kOpenaiCompat) {
    // The view points into `settings`, hence the copy into the request. An address of white space
    // alone trims to nothing and leaves base_url unset.
    const std::string_view url = text::trim_white_space(settings.ai.openai_compat_base_url);
    if (!url.empty()) request.base_url = std::string(url);
  }
  const ModelChoice choice = resolve_chat_model(settings, provider, need);
  // Held by shared pointer, so copies of the request work on one and the same fallback plan.
  request.plan = std::make_shared<SharedFallbackPlan>();
  // Needs both the chosen model and the default for this provider and need. It reads the manifest
  // through `runtime`, so it must stay ahead of the move into the request below.
  request.plan->plan = plan_model_fallback(provider, choice.model,
                                           runtime->manifest().providers.claude_cli.models,
                                           default_model_for(settings, provider, need));
  request.student_id = std::move(student_id);
  request.model = choice.model;
  request.effort = choice.effort;
  request.class_id = std::move(class_id);
  request.runtime = std::move(runtime);
  // Only the address is kept: the store must outlive the request and its copies.
  request.store = &store;
  request.cancel = std::move(cancel);
  request.timeout_sec = settings.ai.timeout_sec;
  request.picked = choice.picked;
  // On for every need except plain chat.
  request.thinking = need != ModelNeed::kChat;
  request.scope = settings.ai.scope;
  request.provider = provider;
  return request;
}

void attach_progress_sink(ChatAiRequest& request, ProgressSink sink, std::string target_key) {
  // Replaces any target set before. The sink is moved into a shared constant object, so copies of
  // the request report through the same one.
  request.progress.reset();
  request.progress = ChatProgressTarget{std::make_shared<const ProgressSink>(std::move(sink)),
                                        std::move(target_key)};
}

Result<std::shared_ptr<ai::Provider>, ai::AiError> provider_for_request(
    const ChatAiRequest& request) {
  // The first provider with the requested id decides. If it has no sync interface the search ends,
  // and the caller gets the same connection error as when no provider matches.
  for (const std::shared_ptr<ai::Provider>& provider : request.runtime->providers()) {
    if (provider->id() != request.provider) continue;
    if (provider->as_sync() == nullptr) break;
    return provider;
  }
  return fail(chat_connection_needed());
}

// For a student the caller's context class is copied without reading the records; null gives none.
// For a room the class is looked up by id and returned only if its kind is kSubject, so an unknown
// id or another kind gives none.
std::optional<storage::Class> target_class_record(const storage::RecordStoreRead& records,
                                                  const storage::ChatTarget& target,
                                                  const storage::Class* context_class) {
  switch (target.kind) {
    case storage::ChatTargetKind::kStudent:
      if (context_class != nullptr) return *context_class;
      return std::nullopt;
    case storage::ChatTargetKind::kRoom: {
      if (!target.class_id) return std::nullopt;
      std::optional<storage::Class> room = records.get_class(*target.class_id);
      if (room && room->kind == storage::ClassKind::kSubject) return room;
      return std::nullopt;
    }
    case storage::ChatTargetKind::kGeneral:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mireudam::chat
