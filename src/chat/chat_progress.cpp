/*
 * Builds the progress updates of a chat job and sends them to the page as JSON events. The
 * builders only fill a ChatProgress with the target key and the members they concern; a sink then
 * carries it, and emit_chat_progress serializes it and hands it to the event sink. Progress is a
 * side channel: an empty sink is skipped and a failed send is only logged, so neither changes the
 * outcome of the job.
 */
#include "chat/internal/chat_progress.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "base/log.h"
#include "json/json_write.h"
#include "storage/settings.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

constexpr std::string_view kLogTarget = "mireudam::chat::progress";

// Carries both wordings of one step in a single update, `now` for while it runs and `done` for
// when it is over, so no second update is needed to reword it.
ai::ChatProgress step_update(std::string_view target_key, std::string now, std::string done) {
  ai::ChatProgress progress;
  progress.target_key = std::string(target_key);
  progress.step = ai::ChatProgress::Step{std::move(now), std::move(done)};
  return progress;
}

}  // namespace

nlohmann::ordered_json chat_progress_json(const ai::ChatProgress& progress) {
  nlohmann::ordered_json out;
  out["targetKey"] = progress.target_key;
  // An absent member is left out rather than written as null, so an update that only names the
  // model has just targetKey and model.
  if (progress.label) out["label"] = *progress.label;
  if (progress.partial) out["partial"] = *progress.partial;
  if (progress.steps) out["steps"] = *progress.steps;
  if (progress.step) out["step"] = {{"now", progress.step->now}, {"done", progress.step->done}};
  if (progress.model) out["model"] = *progress.model;
  if (progress.effort) out["effort"] = *progress.effort;
  return out;
}

void emit_chat_progress(dispatch::EventSink& sink, const ai::ChatProgress& progress) {
  const std::string payload = json::to_compact_text(chat_progress_json(progress));
  // std::nullopt names no single window as the receiver. The function returns nothing, so a caller
  // cannot learn of a failed send except from the log.
  if (auto sent = sink.send(std::nullopt, kChatProgressEvent, payload); !sent) {
    log::warn(kLogTarget, "chat:progress 이벤트를 보내지 못했습니다: " + sent.error());
  }
}

ai::ChatProgress record_scan_progress(std::string_view target_key, std::uint64_t records) {
  // Zero gets its own wording, since the general form would announce that 0 records are being
  // read.
  if (records == 0) return step_update(target_key, "기록 살피는 중", "기록 없음");
  return step_update(target_key, fmt::format("기록 {}건 읽는 중", records),
                     fmt::format("기록 {}건 읽음", records));
}

ai::ChatProgress masking_progress(std::string_view target_key, std::uint64_t masked_places) {
  return step_update(target_key, "이름을 가리고 보내는 중",
                     masked_places == 0 ? std::string("가릴 이름 없음")
                                        : fmt::format("이름 가림 {}곳", masked_places));
}

ai::ChatProgress sent_to_provider_progress(std::string_view target_key,
                                           std::string_view provider_name) {
  return step_update(target_key, fmt::format("{}에 보내는 중", provider_name),
                     fmt::format("{}에 보냄", provider_name));
}

ai::ChatProgress answer_read_progress(std::string_view target_key) {
  return step_update(target_key, "답 읽는 중", "답을 읽음");
}

ai::ChatProgress model_progress_update(std::string_view target_key,
                                       const std::optional<std::string>& model,
                                       const std::optional<std::string>& effort) {
  ai::ChatProgress progress;
  progress.target_key = std::string(target_key);
  progress.model = model;
  progress.effort = effort;
  return progress;
}

void emit_progress_label(const ProgressSink& sink, std::string_view target_key, std::string label) {
  if (!sink) return;
  ai::ChatProgress progress;
  progress.target_key = std::string(target_key);
  progress.label = std::move(label);
  sink(progress);
}

ai::ChatProgress reask_progress_step(std::string_view target_key) {
  return step_update(target_key, "답을 해석하지 못해 한 번 더 묻는 중", "답을 다시 받음");
}

ReaskProgress::ReaskProgress(std::shared_ptr<const ProgressSink> sink, std::string target_key)
    : sink_(std::move(sink)), target_key_(std::move(target_key)) {}

void ReaskProgress::operator()() const {
  // Two tests: the shared pointer may be null, and the std::function it points to may be empty,
  // which would throw std::bad_function_call when called.
  if (sink_ && *sink_) (*sink_)(reask_progress_step(target_key_));
}

ReaskProgressOnce::ReaskProgressOnce(std::shared_ptr<const ProgressSink> sink,
                                     std::string target_key)
    : sink_(std::move(sink)), target_key_(std::move(target_key)) {}

// Spends the object: sink and key move into locals and the members are emptied before the update
// is sent. A second call, even one made from inside the sink, finds a null pointer and sends
// nothing.
void ReaskProgressOnce::operator()() && {
  std::shared_ptr<const ProgressSink> sink = std::move(sink_);
  const std::string target_key = std::move(target_key_);
  sink_.reset();
  target_key_.clear();
  if (sink && *sink) (*sink)(reask_progress_step(target_key));
}

std::string provider_display_name(storage::ProviderId provider,
                                  const std::optional<std::string>& base_url) {
  switch (provider) {
    case storage::ProviderId::kClaudeCli:
      return "Claude";
    case storage::ProviderId::kCodexCli:
      return "Codex";
    case storage::ProviderId::kGeminiApi:
      return "Gemini";
    case storage::ProviderId::kClipboard:
      return "AI";
    case storage::ProviderId::kOpenaiCompat:
      break;
  }
  // Only the OpenAI-compatible provider gets here, as the name depends on its address. A missing
  // or blank address counts as OpenRouter, as does one containing the OpenRouter domain anywhere;
  // every other address gets the general server name.
  const std::string_view url = base_url ? text::trim_white_space(*base_url) : std::string_view();
  if (url.empty() || url.find(storage::kOpenRouterDomain) != std::string_view::npos) {
    return "OpenRouter";
  }
  return "AI 서버";
}

}  // namespace mireudam::chat
