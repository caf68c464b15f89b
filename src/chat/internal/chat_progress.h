// The "chat:progress" updates of the chat workspace's AI work: the payload writer, its emission
// to every window, and the standard steps that the turns, the drafting and the agent share
// (records read, names masked, sent to the provider, the model answering), with the providers'
// display names used in them. Pure builders; emission goes through the event sink, which is
// thread-safe. Thread rule: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/event_sink.h"
#include "providers/chat_progress.h"
#include "storage/settings_enums.h"

namespace mireudam::chat {

inline constexpr std::string_view kChatProgressEvent = "chat:progress";

// Where a chat job sends its updates: each chat command's wrapper makes one over the event sink,
// and the job's body and its send steps share it for the job's whole length.
using ProgressSink = std::function<void(const ai::ChatProgress&)>;

// `targetKey` always, then `label`, `partial`, `steps`, `step` {`now`, `done`} and `model`,
// `effort`, each only when present.
nlohmann::ordered_json chat_progress_json(const ai::ChatProgress& progress);

// Sends the update to every window. A failed send is logged as the warning "chat:progress 이벤트를
// 보내지 못했습니다: {error}" and the work goes on.
void emit_chat_progress(dispatch::EventSink& sink, const ai::ChatProgress& progress);

// "기록 살피는 중"/"기록 없음" for none, "기록 {n}건 읽는 중"/"기록 {n}건 읽음" otherwise.
ai::ChatProgress record_scan_progress(std::string_view target_key, std::uint64_t records);
// "이름을 가리고 보내는 중", then "가릴 이름 없음" or "이름 가림 {n}곳".
ai::ChatProgress masking_progress(std::string_view target_key, std::uint64_t masked_places);
// "{name}에 보내는 중"/"{name}에 보냄".
ai::ChatProgress sent_to_provider_progress(std::string_view target_key,
                                           std::string_view provider_name);
// "답 읽는 중"/"답을 읽음": an answer arrived.
ai::ChatProgress answer_read_progress(std::string_view target_key);
// The model and effort an attempt asks for, or the model that answered; either may be unknown.
ai::ChatProgress model_progress_update(std::string_view target_key,
                                       const std::optional<std::string>& model,
                                       const std::optional<std::string>& effort);

// Sends {targetKey, label} and nothing else.
void emit_progress_label(const ProgressSink& sink, std::string_view target_key, std::string label);

// The step a send step shows when it asks for an answer again: "답을 해석하지 못해 한 번 더 묻는
// 중"/"답을 다시 받음".
ai::ChatProgress reask_progress_step(std::string_view target_key);

// The re-ask notice of a job's send steps, which may be called any number of times. Copyable; a
// notice without a sink does nothing.
class ReaskProgress {
 public:
  ReaskProgress(std::shared_ptr<const ProgressSink> sink, std::string target_key);
  void operator()() const;

 private:
  std::shared_ptr<const ProgressSink> sink_;
  std::string target_key_;
};

// The same notice for a single use: calling it (on an rvalue) sends the step and lets go of the
// key and the sink, so a spent notice keeps nothing of the job alive and sends nothing more.
// Move-only.
class ReaskProgressOnce {
 public:
  ReaskProgressOnce(std::shared_ptr<const ProgressSink> sink, std::string target_key);
  ReaskProgressOnce(ReaskProgressOnce&&) noexcept = default;
  ReaskProgressOnce& operator=(ReaskProgressOnce&&) noexcept = default;
  ReaskProgressOnce(const ReaskProgressOnce&) = delete;
  ReaskProgressOnce& operator=(const ReaskProgressOnce&) = delete;

  void operator()() &&;

 private:
  std::shared_ptr<const ProgressSink> sink_;
  std::string target_key_;
};

// Claude, Codex, Gemini, AI (clipboard); openai-compat: "OpenRouter" for a blank base URL or one
// holding the OpenRouter domain, else "AI 서버".
std::string provider_display_name(storage::ProviderId provider,
                                  const std::optional<std::string>& base_url);

}  // namespace mireudam::chat
