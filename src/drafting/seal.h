// Sealing: the last step of every request builder. The rendered prompt is defused, the system
// prompt folded into the body where the provider has no channel of its own for it, body and
// system prompt masked in one call (one replacement table), the output rules appended with a
// fresh nonce, the sealed text hashed, and the request stored as pending for 24 hours with a
// `prepared` usage-log line. Nothing is sent anywhere. A failure stores nothing and logs nothing.
// Thread rule: any thread; several seals may run at once (the pending store has its own lock).
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deid/ai_warning.h"
#include "deid/replacement.h"
#include "drafting/internal/prompt_render.h"
#include "providers/ai_error.h"
#include "providers/pending_store.h"
#include "storage/prompt_template.h"
#include "storage/record_store_read.h"
#include "util/clock.h"
#include "util/random_source.h"
#include "util/result.h"

namespace mireudam::ai::pipeline {

// What a builder hands to sealing.
struct SealInput {
  RenderedPrompt prompt;
  std::vector<deid::AiWarning> warnings;  // the builder's own, in order
  std::optional<std::string> class_id;
  std::optional<std::string> notes_excluded;  // the notice of withheld notes
  std::optional<std::string> model;           // as the page asked
  storage::Student student;
  std::string section_key;
  storage::Template prompt_template;  // its id and format are read
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  std::optional<storage::AiStage> stage;
};

// A provider the runtime offers, as sealing sees it: its mode, and from its manifest whether the
// command-line tool takes a system prompt of its own (systemPromptArgs not empty) and the
// data-use notice of an HTTP service.
struct OfferedProvider {
  storage::ProviderId id = storage::ProviderId::kClipboard;
  RequestMode mode = RequestMode::kRoundtrip;
  bool takes_system_prompt = false;
  std::optional<std::string> data_warning;
};

struct SealServices {
  PendingStore& pending;
  const storage::RecordStoreRead& records;
  const util::Clock& clock;
  util::RandomSource& random;
  std::span<const OfferedProvider> providers;
  // Appends the usage-log line of a sealed request (status prepared, no error, no duration).
  std::function<void(const PendingRequest&)> log_prepared;
};

// The answer of the prepare commands.
struct PreparedRequest {
  std::string request_id;
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  RequestMode mode = RequestMode::kRoundtrip;
  std::string nonce;
  std::string scrubbed_preview;  // exactly what is sent or copied
  std::vector<deid::Replacement> replacements;
  std::vector<deid::AiWarning> warnings;
  std::string prompt_hash;
  std::string expires_at;
};

// requestId, providerId, mode, nonce, scrubbedPreview, replacements, warnings, promptHash,
// expiresAt, in that order.
nlohmann::ordered_json prepared_request_json(const PreparedRequest& prepared);

// Fails with UNKNOWN "'{id}' 제공자는 아직 쓸 수 없습니다." for a provider not offered, or
// DEID_FAILED with the masking sentence or "이름 가리기 결과가 없습니다.". A pending file that
// cannot be written is only logged: the answer goes out and the request lives in memory.
Result<PreparedRequest, AiError> seal_pending_request(const SealServices& services,
                                                      SealInput input);

// Whether the system prompt goes into the body: the clipboard always, a command-line tool unless
// it takes one of its own, an HTTP service never.
bool folds_system_prompt(const OfferedProvider& provider);

// The texts present, first then second.
std::vector<std::string> present_texts(const std::optional<std::string>& first,
                                       const std::optional<std::string>& second);

// The text trimmed of white space, or none when nothing is left.
std::optional<std::string> trimmed_or_none(std::string_view text);

}  // namespace mireudam::ai::pipeline
