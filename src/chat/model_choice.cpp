/*
 * Chooses the model for a chat request and finds a substitute when the teacher's picked model
 * turns out to be unavailable. A valid pick from the settings wins, otherwise a default applies.
 * After a failure, a shared plan moves through its candidates by a cursor: each attempt reads the
 * current candidate, each matching failure may advance it, and the final step saves the outcome to
 * the settings and words the notice. Requests that run side by side share the plan, so its cursor
 * is read and moved under the plan's mutex.
 */
#include "chat/internal/model_choice.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/log.h"
#include "domain/settings_workers.h"
#include "text/ascii_case.h"
#include "text/name_particles.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using storage::ProviderId;

constexpr std::string_view kLogTarget = "mireudam::chat::model_choice";
constexpr std::size_t kLongestModelId = 80;
constexpr std::array<std::string_view, 5> kEfforts = {"low", "medium", "high", "xhigh", "max"};
constexpr std::array<std::string_view, 4> kFamilies = {"opus", "sonnet", "haiku", "fable"};

bool valid_model_id(std::string_view id) {
  // The length is counted in bytes; the character check below admits ASCII only, so spaces and
  // Korean letters are refused.
  if (id.empty() || id.size() > kLongestModelId || id.front() == '-') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
  });
}

// Changes ASCII letters only, so the byte length stays the same and UTF-8 sequences remain intact.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(text::trim_white_space(text)); }

// The tier table of Claude Code: rows auto, fast, deep; columns chat, draft, agent, picture.
std::string_view claude_tier(storage::ModelEffort preference, ModelNeed need) {
  static constexpr std::array<std::array<std::string_view, 4>, 3> kTable = {{
      {"haiku", "sonnet", "sonnet", "sonnet"},
      {"haiku", "haiku", "haiku", "sonnet"},
      {"sonnet", "opus", "opus", "opus"},
  }};
  // The enum values are used directly as indexes, so reordering either enum would silently change
  // the choice. Row 2, column 1 gives "opus".
  return kTable[static_cast<std::size_t>(preference)][static_cast<std::size_t>(need)];
}

}  // namespace

std::optional<storage::ModelPick> picked_model(const storage::Settings& settings,
                                               ProviderId provider) {
  if (provider != ProviderId::kClaudeCli && provider != ProviderId::kCodexCli) return std::nullopt;
  if (!settings.workbench) return std::nullopt;
  const auto found = settings.workbench->picks.find(provider);
  if (found == settings.workbench->picks.end()) return std::nullopt;
  // Checked in trimmed form but returned as stored, so users of the pick have to trim the model
  // themselves.
  if (!valid_model_id(text::trim_white_space(found->second.model))) return std::nullopt;
  return found->second;
}

std::optional<std::string> default_model_for(const storage::Settings& settings,
                                             ProviderId provider, ModelNeed need) {
  if (provider == ProviderId::kClaudeCli) {
    // For this provider the tier table decides alone; a model entered under ai.models is not
    // consulted.
    return std::string(claude_tier(storage::workbench_or_default(settings).model, need));
  }
  const auto found = settings.ai.models.find(provider);
  if (found == settings.ai.models.end()) return std::nullopt;
  std::string model = trimmed(found->second);
  if (model.empty()) return std::nullopt;
  return model;
}

ModelChoice resolve_chat_model(const storage::Settings& settings, ProviderId provider,
                               ModelNeed need) {
  const std::optional<storage::ModelPick> pick = picked_model(settings, provider);
  // A pick that cannot take images is passed over for picture requests. The default then goes out
  // with picked = false, which also keeps it out of the fallback steps.
  if (pick && (need != ModelNeed::kPicture || pick->images)) {
    ModelChoice choice{trimmed(pick->model), std::nullopt, true};
    // A recognised saved effort wins. Without one, drafts and agent work get "medium", while chat
    // and picture requests carry no effort.
    if (pick->effort &&
        std::find(kEfforts.begin(), kEfforts.end(), *pick->effort) != kEfforts.end()) {
      choice.effort = pick->effort;
    } else if (need == ModelNeed::kDraft || need == ModelNeed::kAgent) {
      choice.effort = "medium";
    }
    return choice;
  }
  return ModelChoice{default_model_for(settings, provider, need), std::nullopt, false};
}

std::optional<std::string_view> claude_family_of(std::string_view model) {
  // The returned view points into kFamilies, not into this local string, so it outlives the call.
  const std::string id = lower_ascii(text::trim_white_space(model));
  constexpr std::string_view kPrefix = "claude-";
  if (!id.starts_with(kPrefix)) return std::nullopt;
  std::vector<std::string_view> segments;
  const std::string_view rest = std::string_view(id).substr(kPrefix.size());
  for (std::size_t start = 0;;) {
    const std::size_t dash = rest.find('-', start);
    segments.push_back(rest.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  for (std::string_view family : kFamilies) {
    // Whole segments are compared: "claude-opus-4" splits into "opus" and "4" and matches, while
    // "claude-opusx" does not. A bare "opus" fails earlier for lack of the prefix.
    if (std::find(segments.begin(), segments.end(), family) != segments.end()) return family;
  }
  return std::nullopt;
}

ModelFallbackPlan plan_model_fallback(ProviderId provider,
                                      const std::optional<std::string>& requested,
                                      const std::vector<ai::ModelInfo>& claude_models,
                                      const std::optional<std::string>& tier_default) {
  ModelFallbackPlan plan;
  plan.provider = provider;
  plan.requested = requested ? trimmed(*requested) : std::string();
  const std::vector<FallbackCandidate> tier_only{{tier_default, true}};
  // The tier default is the closing candidate of every plan; the family alias is only ever put in
  // front of it.
  plan.candidates = tier_only;
  if (provider != ProviderId::kClaudeCli) return plan;
  plan.models = claude_models;
  const std::optional<std::string_view> family = claude_family_of(plan.requested);
  if (!family) return plan;
  const auto first_of_family =
      std::find_if(plan.models.begin(), plan.models.end(),
                   [&](const ai::ModelInfo& m) { return claude_family_of(m.id) == family; });
  // When the refused model is itself the first listed of its family, the alias step is skipped and
  // only the tier default remains.
  if (first_of_family != plan.models.end() &&
      text::equal_ignoring_ascii_case(first_of_family->id, plan.requested)) {
    return plan;
  }
  // For a refused sonnet model with tier default "opus", the candidates are "sonnet", then "opus".
  // If the tier default is "sonnet" as well, one candidate is enough, since two would try the same
  // name twice.
  if (!tier_default || !text::equal_ignoring_ascii_case(*tier_default, *family)) {
    plan.candidates = {{std::string(*family), false}, {tier_default, true}};
  }
  return plan;
}

std::optional<FallbackCandidate> current_fallback_candidate(const ModelFallbackPlan& plan) {
  // Cursor 0 means the original choice is still in use; cursor k stands for candidate k - 1.
  if (plan.cursor == 0 || plan.cursor > plan.candidates.size()) return std::nullopt;
  return plan.candidates[plan.cursor - 1];
}

ModelAttempt fallback_attempt(SharedFallbackPlan& shared, const ModelChoice& choice) {
  std::lock_guard lock(shared.mu);
  const std::optional<FallbackCandidate> current = current_fallback_candidate(shared.plan);
  if (!current) return {choice.model, choice.effort};
  // The effort was chosen for the picked model; the family alias keeps it, the closing tier
  // default runs without one.
  return {current->model, current->last ? std::nullopt : choice.effort};
}

FallbackStep fallback_after_failure(SharedFallbackPlan& shared, const ModelChoice& choice,
                                    const ai::AiError& error,
                                    const std::optional<std::string>& attempted_model) {
  // The failure is recognised by its exact message, so rewording that constant in only one place
  // would switch the fallback off.
  if (!choice.picked || error.message != ai::kModelUnavailableMessage) {
    return FallbackStep::kNotFallback;
  }
  std::lock_guard lock(shared.mu);
  ModelFallbackPlan& plan = shared.plan;
  const std::optional<FallbackCandidate> current = current_fallback_candidate(plan);
  // Another request has already moved the plan on. If two requests fail with the picked model, the
  // first moves the cursor from 0 to 1; the second sees that candidate 1 is not what it tried and
  // repeats with it, so no candidate is skipped untried.
  if (plan.cursor != 0 && current && current->model != attempted_model) {
    return FallbackStep::kRepeat;
  }
  // The cursor stays on the last candidate, so later failures with that model end here too.
  if (plan.cursor >= plan.candidates.size()) return FallbackStep::kExhausted;
  ++plan.cursor;
  return FallbackStep::kMovedOn;
}

std::optional<std::string> fallback_model_to_save(const ModelFallbackPlan& plan,
                                                  const std::optional<std::string>& reported) {
  const std::optional<FallbackCandidate> current = current_fallback_candidate(plan);
  // No value means there is no model worth saving; save_chosen_model then removes the pick.
  if (!current || current->last) return std::nullopt;
  const std::string alias = current->model.value_or(std::string());
  if (!reported) return alias;
  const std::string name = lower_ascii(text::trim_white_space(*reported));
  const ai::ModelInfo* best = nullptr;
  for (const ai::ModelInfo& entry : plan.models) {
    const std::string id = lower_ascii(entry.id);
    const bool matches =
        name == id || (name.size() > id.size() && name.starts_with(id) &&
                       (name[id.size()] == '-' || name[id.size()] == '['));
    // The longest matching id wins. For a reported "claude-opus-x[1m]", both "claude-opus" and
    // "claude-opus-x" match, and the second is taken. Requiring '-' or '[' after the id keeps
    // "claude-opus-x1" from counting as "claude-opus-x".
    if (matches && (best == nullptr || entry.id.size() >= best->id.size())) best = &entry;
  }
  return best != nullptr ? best->id : alias;
}

std::string model_display_name(const std::vector<ai::ModelInfo>& models,
                               std::string_view model) {
  for (const ai::ModelInfo& entry : models) {
    if (text::equal_ignoring_ascii_case(entry.id, model)) return entry.label;
  }
  std::string name = trimmed(model);
  // Only an exact lower-case family alias is capitalised, as "opus" to "Opus"; other unlisted ids
  // are shown as they are.
  if (std::find(kFamilies.begin(), kFamilies.end(), name) != kFamilies.end()) {
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  }
  return name;
}

deid::AiWarning model_unavailable_notice(std::string_view old_name,
                                         const std::optional<std::string>& new_name) {
  // Korean particles depend on how the preceding name ends, so they are worked out for each name.
  const std::string first =
      fmt::format("이 계정에서는 {}{} 쓸 수 없어", old_name, text::object_particle(old_name));
  std::string message =
      new_name ? fmt::format("{} {}{} 썼어요.", first, *new_name,
                             text::instrumental_particle(*new_name))
               : fmt::format("{} 자동으로 바꿨어요.", first);
  return deid::AiWarning{deid::AiWarningCode::kModelUnavailable, std::move(message)};
}

deid::AiWarning save_chosen_model(SharedFallbackPlan& shared, storage::RecordStore& store,
                                  const std::optional<std::string>& reported) {
  // Held until the notice is built, so the plan cannot move between choosing the replacement and
  // saving it.
  std::lock_guard lock(shared.mu);
  const ModelFallbackPlan& plan = shared.plan;
  const std::optional<std::string> replacement = fallback_model_to_save(plan, reported);
  // The callback returns true only when it changed something.
  auto updated = domain::update_settings(store, [&](storage::Settings& settings) {
    if (!settings.workbench) return false;
    auto& picks = settings.workbench->picks;
    const auto found = picks.find(plan.provider);
    if (found == picks.end()) return false;
    if (!replacement) {
      // With the pick gone, picked_model finds nothing and later requests use the default.
      picks.erase(found);
      return true;
    }
    if (found->second.model == *replacement) return false;
    found->second.model = *replacement;
    return true;
  });
  if (!updated) {
    // A failed save is only logged; the teacher still gets the notice about the model switch.
    log::warn(kLogTarget, "고른 모델을 바꾸지 못했습니다: " + updated.error());
  }
  std::optional<std::string> new_name;
  if (replacement) new_name = model_display_name(plan.models, *replacement);
  return model_unavailable_notice(model_display_name(plan.models, plan.requested), new_name);
}

}  // namespace mireudam::chat
