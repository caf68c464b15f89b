// Which model and reasoning effort an AI call of the chat workspace asks for, from the teacher's
// settings and the kind of work, and the fallback when the teacher's account may not use the
// picked model: at most two replacements tried in order, the one that answered written back into
// the settings so the next call starts from it, and one notice naming both models.
//
// Everything here is a pure function except the walk over a call's shared plan (which takes the
// plan's mutex itself) and save_chosen_model (the plan's mutex, then the store's write lock once,
// never the other way round). Thread rule: any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deid/ai_warning.h"
#include "providers/ai_error.h"
#include "providers/manifest_entries.h"
#include "storage/record_store.h"
#include "storage/settings.h"

namespace mireudam::chat {

enum class ModelNeed { kChat, kDraft, kAgent, kPicture };

struct ModelChoice {
  std::optional<std::string> model;   // trimmed; none: no model argument, the tool's default
  std::optional<std::string> effort;  // a reasoning-effort name
  bool picked = false;                // from the teacher's pick: only then may it fall back

  bool operator==(const ModelChoice&) const = default;
};

// The teacher's pick for claude-cli or codex-cli when its model, trimmed, is 1 to 80 bytes of
// ASCII letters, digits and "-./:_" not starting with "-"; else none (the whole pick ignored).
std::optional<storage::ModelPick> picked_model(const storage::Settings& settings,
                                               storage::ProviderId provider);

// claude-cli: the family alias of the speed-or-quality preference and the need. Others: the
// provider's `ai.models` entry trimmed, none when blank or missing.
std::optional<std::string> default_model_for(const storage::Settings& settings,
                                             storage::ProviderId provider, ModelNeed need);

// The valid pick (unless a picture is needed and the pick takes none), with its effort when it is
// one of low, medium, high, xhigh, max exactly, else "medium" for draft and agent; otherwise the
// tier default without effort.
ModelChoice resolve_chat_model(const storage::Settings& settings, storage::ProviderId provider,
                               ModelNeed need);

// "opus", "sonnet", "haiku" or "fable" for "claude-…" ids holding that word as a whole
// "-"-separated segment (opus preferred, then sonnet, haiku, fable); none otherwise.
std::optional<std::string_view> claude_family_of(std::string_view model);

struct FallbackCandidate {
  std::optional<std::string> model;  // none: no model argument
  bool last = false;                 // the final entry: the call's tier default

  bool operator==(const FallbackCandidate&) const = default;
};

// One AI call's way through replacement models. `cursor` is 0 while the requested model is in use,
// k while the k-th candidate is; it only grows.
struct ModelFallbackPlan {
  storage::ProviderId provider = storage::ProviderId::kClaudeCli;
  std::string requested;                       // trimmed; empty: started without a model
  std::vector<ai::ModelInfo> models;  // the Claude list for claude-cli, else empty
  std::vector<FallbackCandidate> candidates;   // one or two; only the last is `last`
  std::size_t cursor = 0;
};

// The candidates: the tier default alone, or, for a picked Claude model of a family whose first
// listed id is not the pick itself, the family alias first.
ModelFallbackPlan plan_model_fallback(storage::ProviderId provider,
                                      const std::optional<std::string>& requested,
                                      const std::vector<ai::ModelInfo>& claude_models,
                                      const std::optional<std::string>& tier_default);

// The candidate at `cursor` (from 1), or none while the requested model is in use.
std::optional<FallbackCandidate> current_fallback_candidate(const ModelFallbackPlan& plan);

// The plan of a call, shared by its attempts.
struct SharedFallbackPlan {
  std::mutex mu;
  ModelFallbackPlan plan;  // guarded by mu
};

struct ModelAttempt {
  std::optional<std::string> model;
  std::optional<std::string> effort;

  bool operator==(const ModelAttempt&) const = default;
};

// The model and effort of the next attempt: the current candidate's model (else the choice's) and
// the choice's effort, none on the last candidate.
ModelAttempt fallback_attempt(SharedFallbackPlan& shared, const ModelChoice& choice);

enum class FallbackStep {
  kNotFallback,  // another failure, or a model the teacher did not pick: the caller's usual path
  kMovedOn,      // the next candidate is current: attempt again
  kRepeat,       // another attempt moved on first: attempt again with its candidate
  kExhausted,    // no candidate left: report the error as it came
};

// After a failed attempt that used `attempted_model`.
FallbackStep fallback_after_failure(SharedFallbackPlan& shared, const ModelChoice& choice,
                                    const ai::AiError& error,
                                    const std::optional<std::string>& attempted_model);

// The model to remember after an answer on the current candidate: the longest listed id that the
// reported name is, or begins with followed by "-" or "[", else the alias; none (forget the pick)
// on the last candidate or before any fallback.
std::optional<std::string> fallback_model_to_save(const ModelFallbackPlan& plan,
                                                  const std::optional<std::string>& reported);

// The list's label of the model (ids compared without ASCII case, untrimmed), else the trimmed
// text, a bare lower-case family word with a capital first letter.
std::string model_display_name(const std::vector<ai::ModelInfo>& models,
                               std::string_view model);

// MODEL_UNAVAILABLE: "이 계정에서는 {old}을/를 쓸 수 없어 {new}으로/로 썼어요." or, without a
// new name, "이 계정에서는 {old}을/를 쓸 수 없어 자동으로 바꿨어요."
deid::AiWarning model_unavailable_notice(std::string_view old_name,
                                         const std::optional<std::string>& new_name);

// Writes the replacement into the provider's pick (model only) or removes the pick, through
// domain::update_settings, under the plan's mutex; the notice is returned even when nothing
// needed saving. A failed write is logged as the warning "고른 모델을 바꾸지 못했습니다: {e}" and
// the live settings stay as they were.
deid::AiWarning save_chosen_model(SharedFallbackPlan& shared, storage::RecordStore& store,
                                  const std::optional<std::string>& reported);

}  // namespace mireudam::chat
