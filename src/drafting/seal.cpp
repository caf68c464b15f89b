/*
 * Turns a rendered prompt into a stored pending request and the answer that describes it.
 * seal_pending_request does the work in a fixed order: choose the provider, settle the final body
 * and system prompt, mask them, and only then draw the nonce, hash and fill in the records. Every
 * step that returns an error comes before the save. The helpers choose the model and collect the
 * warnings, some of which need the replacement rows and so wait for masking.
 */
#include "drafting/seal.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "deid/ai_warning_json.h"
#include "deid/given_name_preview.h"
#include "deid/request_masking.h"
#include "domain/mask_context.h"
#include "providers/envelope.h"
#include "providers/masking_ai_error.h"
#include "text/utf8.h"
#include "util/sha256.h"
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::ai::pipeline {
namespace {

using deid::AiWarning;
using deid::AiWarningCode;

// Returns a pointer into the caller's span, valid as long as the span's elements are; null when
// the provider is not offered.
const OfferedProvider* find_provider(std::span<const OfferedProvider> providers,
                                     storage::ProviderId id) {
  auto found = std::find_if(providers.begin(), providers.end(),
                            [id](const OfferedProvider& p) { return p.id == id; });
  return found == providers.end() ? nullptr : &*found;
}

// The model asked for wins unless it is blank; then the settings' entry for this provider is used,
// and a blank or missing entry gives none. Asked "  " with " m1 " in the settings gives "m1".
std::optional<std::string> request_model(const std::optional<std::string>& asked,
                                         const storage::Settings& settings,
                                         storage::ProviderId provider) {
  if (asked) {
    if (auto model = trimmed_or_none(*asked)) return model;
  }
  auto chosen = settings.ai.models.find(provider);
  if (chosen == settings.ai.models.end()) return std::nullopt;
  return trimmed_or_none(chosen->second);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// The order of the pushes is the order shown: sealing's own notices, then the builder's, then the
// data-use notice. `rows` must come from the finished masking, since the given-name hits are read
// from it.
std::vector<AiWarning> seal_warnings(const SealInput& input, const deid::StudentMaskTerms& terms,
                                     const std::vector<deid::Replacement>& rows,
                                     const OfferedProvider& provider) {
  std::vector<AiWarning> warnings;
  // A missing school name does not stop the seal; it is only reported.
  if (!terms.school_name) {
    warnings.push_back({AiWarningCode::kSchoolNameMissing,
                        "설정에 학교명이 없어 학교명이 가려지지 않습니다. 설정 › 교사 정보에서 "
                        "학교명을 입력하세요."});
  }
  if (input.notes_excluded) {
    warnings.push_back({AiWarningCode::kNotesExcluded, *input.notes_excluded});
  }
  const std::vector<std::string> hits = deid::given_name_hits_preview(rows);
  if (!hits.empty()) {
    warnings.push_back({AiWarningCode::kGivenNameMatched,
                        fmt::format("성을 뺀 이름으로 보고 바꾼 곳이 있습니다: {}. 이름이 아니라 "
                                    "낱말(예: '보람을 느낌')이면 미리보기에서 확인하세요. "
                                    "답에서는 그 이름만 되살립니다.",
                                    joined(hits))});
  }
  warnings.insert(warnings.end(), input.warnings.begin(), input.warnings.end());
  // The notice is limited to the two HTTP services; a data_warning on any other provider is
  // ignored here.
  const bool http = provider.id == storage::ProviderId::kOpenaiCompat ||
                    provider.id == storage::ProviderId::kGeminiApi;
  if (http && provider.data_warning) {
    warnings.push_back({AiWarningCode::kFreeModelDataUse, *provider.data_warning});
  }
  return warnings;
}

}  // namespace

bool folds_system_prompt(const OfferedProvider& provider) {
  switch (provider.id) {
    case storage::ProviderId::kClipboard:
      return true;
    case storage::ProviderId::kClaudeCli:
    case storage::ProviderId::kCodexCli:
      return !provider.takes_system_prompt;
    case storage::ProviderId::kOpenaiCompat:
    case storage::ProviderId::kGeminiApi:
      return false;
  }
  // Reached only by a value outside the enumerators. Folding is the fallback, so the system text
  // still travels in the body. Without a default label, a compiler that checks switches can point
  // out a newly added provider.
  return true;
}

// An absent text leaves no gap, so a position is only meaningful if the first text is known to be
// present. Sealing relies on that: body at 0, system prompt, if any, at 1.
std::vector<std::string> present_texts(const std::optional<std::string>& first,
                                       const std::optional<std::string>& second) {
  std::vector<std::string> texts;
  if (first) texts.push_back(*first);
  if (second) texts.push_back(*second);
  return texts;
}

std::optional<std::string> trimmed_or_none(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<PreparedRequest, AiError> seal_pending_request(const SealServices& services,
                                                      SealInput input) {
  // One snapshot serves the whole seal, so the model and the scope recorded below come from the
  // same settings.
  const storage::Settings settings = services.records.settings_snapshot();
  const OfferedProvider* provider = find_provider(services.providers, input.provider_id);
  if (provider == nullptr) {
    return fail(plain_ai_error(AiErrorCode::kUnknown,
                               fmt::format("'{}' 제공자는 아직 쓸 수 없습니다.",
                                           json::enum_name(input.provider_id))));
  }

  // Runs before append_output_rules, so the rules added for this request are left as built.
  std::string body = neutralize_marker_lookalikes(input.prompt.body);
  std::optional<std::string> system;
  if (input.prompt.system) system = neutralize_marker_lookalikes(*input.prompt.system);
  if (system && folds_system_prompt(*provider)) {
    // Trimming the end of the system prompt leaves one blank line between the two parts: "S\n" and
    // "B" become "S\n\nB". The reset keeps the folded text from being masked and stored a second
    // time as a separate system prompt.
    body = std::string(text::trim_white_space_end(*system)) + "\n\n" + body;
    system.reset();
  }

  const deid::StudentMaskTerms terms =
      domain::build_student_mask_context(services.records, input.student);
  auto masked = deid::mask_texts_for_request(present_texts(body, system), terms);
  if (!masked) return fail(masking_error_to_ai_error(masked.error()));
  // Guards the read of texts[0] below.
  if (masked->texts.empty()) {
    return fail(plain_ai_error(AiErrorCode::kDeidFailed, "이름 가리기 결과가 없습니다."));
  }

  PendingRequest request;
  request.nonce = make_nonce(services.random);
  request.scrubbed_prompt = masked->texts[0];
  // The body is always the first text masked, so index 1 can only be the system prompt. After
  // folding, `system` is empty and the field stays unset.
  if (system && masked->texts.size() > 1) request.system_prompt = masked->texts[1];
  request.sent_prompt = append_output_rules(request.scrubbed_prompt, request.nonce);
  // The hash covers the body with its output rules; a system prompt sent through its own channel
  // is not part of it.
  request.prompt_hash = util::sha256_hex(request.sent_prompt);
  // Cut to whole milliseconds once, so the creation and expiry stamps derive from the same
  // instant.
  const auto now = std::chrono::floor<std::chrono::milliseconds>(services.clock.now());
  request.model = request_model(input.model, settings, input.provider_id);
  std::vector<AiWarning> warnings = seal_warnings(input, terms, masked->rows, *provider);

  request.request_id = util::new_ulid(services.clock, services.random);
  request.provider_id = input.provider_id;
  request.mode = provider->mode;
  request.created_at = util::format_timestamp(now);
  request.expires_at = util::format_timestamp(pending_expiry(now));
  // parse_stage_answer passes these rows to unmask_answer to put the names back, so the stored
  // request must carry the same table that masked its text.
  request.mapping.entries = masked->rows;
  request.student_id = input.student.meta.id;
  request.section_key = input.section_key;
  request.class_id = input.class_id;
  request.template_id = input.prompt_template.id;
  request.scope = settings.ai.scope;
  request.stage = input.stage;
  // Decides whether parse_stage_answer looks for a JSON object in the answer or just restores the
  // text.
  request.json = input.prompt_template.format == storage::TemplateFormat::kJson;

  // Holds the masked body without the output rules, next to the nonce, unlike sent_prompt, where
  // both are already joined.
  SendTexts send{request.scrubbed_prompt, request.nonce, request.system_prompt};
  PreparedRequest prepared{request.request_id, request.provider_id, request.mode,
                           request.nonce,      request.sent_prompt, masked->rows,
                           std::move(warnings), request.prompt_hash, request.expires_at};
  services.pending.save(request, std::move(send));
  // Logged after the save. The check is needed because calling an empty std::function throws.
  if (services.log_prepared) services.log_prepared(request);
  return prepared;
}

nlohmann::ordered_json prepared_request_json(const PreparedRequest& prepared) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["requestId"] = prepared.request_id;
  out["providerId"] = std::string(json::enum_name(prepared.provider_id));
  out["mode"] = std::string(json::enum_name(prepared.mode));
  out["nonce"] = prepared.nonce;
  out["scrubbedPreview"] = prepared.scrubbed_preview;
  // Starts as an array, so a request with nothing replaced gives [] and not null.
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const deid::Replacement& row : prepared.replacements) {
    rows.push_back(deid::replacement_json(row));
  }
  out["replacements"] = std::move(rows);
  deid::add_warnings(out, prepared.warnings);
  out["promptHash"] = prepared.prompt_hash;
  out["expiresAt"] = prepared.expires_at;
  return out;
}

}  // namespace mireudam::ai::pipeline
