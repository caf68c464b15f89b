// What the send-step tests share: the Claude model list their fallback plans come from, the
// chat request a test starts from (student s1, no class, the default scope) and a reader of the
// request ids the send step makes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chat/internal/assist_gate.h"
#include "chat/internal/model_choice.h"
#include "providers/manifest_entries.h"

namespace mireudam::testing {

inline const std::vector<ai::ModelInfo> kClaudeModels = {
    {"claude-opus-4-5", "Opus 4.5", false, true, {}},
    {"claude-opus-4-1", "Opus 4.1", false, true, {}},
    {"claude-sonnet-4-5", "Sonnet 4.5", false, true, {}},
};

// The parts every request of one fixture shares.
struct ChatRequestParts {
  std::shared_ptr<ai::AiRuntime> runtime;
  storage::RecordStore* store = nullptr;
  std::stop_token cancel;
  std::uint32_t timeout_sec = 0;
};

// A request of `provider` with its own fallback plan over kClaudeModels ("sonnet" the tier
// default); `picked` marks a teacher's choice and asks for effort "high".
inline chat::ChatAiRequest chat_request_for(const ChatRequestParts& parts,
                                            storage::ProviderId provider,
                                            std::optional<std::string> model, bool picked) {
  chat::ChatAiRequest call;
  call.student_id = "s1";
  call.model = model;
  if (picked) call.effort = "high";
  call.runtime = parts.runtime;
  call.store = parts.store;
  call.cancel = parts.cancel;
  call.plan = std::make_shared<chat::SharedFallbackPlan>();
  call.plan->plan = chat::plan_model_fallback(provider, model, kClaudeModels, "sonnet");
  call.timeout_sec = parts.timeout_sec;
  call.picked = picked;
  call.provider = provider;
  return call;
}

// The milliseconds since 1970 in a ULID's time part, or none when `id` is no ULID: 26 upper-case
// Crockford base32 characters whose first one carries no more than the 48 bits of the time.
inline std::optional<std::uint64_t> ulid_millis(std::string_view id) {
  constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  if (id.size() != 26 || id[0] > '7') return std::nullopt;
  std::uint64_t millis = 0;
  for (std::size_t at = 0; at < id.size(); ++at) {
    const std::size_t digit = kCrockford.find(id[at]);
    if (digit == std::string_view::npos) return std::nullopt;
    if (at < 10) millis = millis * 32 + digit;
  }
  return millis;
}

}  // namespace mireudam::testing
