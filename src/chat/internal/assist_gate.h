// The AI-assist gate: before the chat workspace sends anything to an AI it refuses a provider
// that cannot hold a conversation (the clipboard bridge) and a scope that forbids the help asked
// for, in that order, and otherwise builds the request record the send step works from (provider,
// model, effort and fallback plan, time limit, thinking switch, the job's stop token, a place for
// the progress sink). Refusals are AI error values; the gate writes, logs and emits nothing.
// Thread rule: any thread; a request is used by one call at a time (its plan has its own mutex).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "chat/internal/chat_progress.h"
#include "chat/internal/model_choice.h"
#include "providers/ai_error.h"
#include "providers/provider.h"
#include "storage/chat_target.h"
#include "storage/record_store.h"
#include "storage/settings.h"
#include "util/result.h"

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::chat {

struct ChatProgressTarget {
  std::shared_ptr<const ProgressSink> sink;
  std::string target_key;  // the conversation's job key
};

// One AI call of the chat workspace. Owns its texts; the runtime, store, token and sink are
// shared.
struct ChatAiRequest {
  std::string student_id;                 // empty for room and general conversations
  std::optional<std::string> model;       // of the call's ModelChoice
  std::optional<std::string> effort;      // of the call's ModelChoice
  std::optional<std::string> base_url;    // openai-compat only: the setting trimmed, when set
  std::optional<std::string> class_id;    // the target's class, when it names one
  std::optional<ChatProgressTarget> progress;  // set by attach_progress_sink only
  std::shared_ptr<ai::AiRuntime> runtime;
  storage::RecordStore* store = nullptr;  // for saving a fallback model
  std::stop_token cancel;                 // the conversation job's token
  std::shared_ptr<SharedFallbackPlan> plan;  // built for every call
  std::uint32_t timeout_sec = 0;          // the setting unchanged
  bool picked = false;
  bool thinking = true;                   // false for chat: no extended thinking
  storage::AiScope scope = storage::AiScope::kDraftAllowed;
  storage::ProviderId provider = storage::ProviderId::kClaudeCli;
};

// Refuses, in this order: the clipboard provider (NOT_INSTALLED, recheck, "AI 연결이 필요합니다.
// 설정에서 Claude·ChatGPT·무료 키 중 하나를 연결해 주세요. (복사·붙이기 방식으로는 대화할 수
// 없습니다.)"), then draft_scope_gate's refusals. Otherwise the request of the settings'
// provider for `need`, its plan built over the runtime's Claude model list.
Result<ChatAiRequest, ai::AiError> ai_assist_gate(std::shared_ptr<ai::AiRuntime> runtime,
                                                  storage::RecordStore& store,
                                                  const storage::Settings& settings,
                                                  ModelNeed need, std::stop_token cancel,
                                                  std::string student_id,
                                                  std::optional<std::string> class_id);

// Sets the request's progress sink and target key, dropping one attached before.
void attach_progress_sink(ChatAiRequest& request, ProgressSink sink, std::string target_key);

// SCOPE_DENIED under scope off ("AI 보조가 꺼져 있습니다. …") for every need, and for a draft under
// polish_only ("초안 쓰기는 설정 → AI → 'AI 보조 범위'가 '초안 허용'일 때만 쓸 수
// 있습니다(지금: '윤문만')."); none otherwise.
std::optional<ai::AiError> draft_scope_gate(storage::AiScope scope, ModelNeed need);

// NOT_INSTALLED, not retryable, action recheck: "AI 연결이 필요합니다. 설정에서 Claude·ChatGPT·무료
// 키 중 하나를 연결해 주세요. (복사·붙이기 방식으로는 대화할 수 없습니다.)"
ai::AiError chat_connection_needed();

// The registry's provider of the request's id when it offers a one-shot runner; else
// chat_connection_needed().
Result<std::shared_ptr<ai::Provider>, ai::AiError> provider_for_request(
    const ChatAiRequest& request);

// The class of an agent turn's target: for a student target a copy of the class its context holds
// (none when it holds none); for a room its class when that is a live subject class; none for a
// general target.
std::optional<storage::Class> target_class_record(const storage::RecordStoreRead& records,
                                                  const storage::ChatTarget& target,
                                                  const storage::Class* context_class);

}  // namespace mireudam::chat
