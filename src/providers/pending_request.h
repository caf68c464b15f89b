// A prepared AI request waiting to be sent or answered, and its file form. The file
// data/ai-pending/<requestId>.json is one JSON object, two-space pretty, with the keys
//   requestId, providerId, mode ("roundtrip" | "sync"), nonce, mapping {"entries": [...]},
//   scrubbedPrompt, sentPrompt, promptHash, createdAt, expiresAt, studentId, sectionKey,
//   classId?, templateId, scope, model?, systemPrompt?, stage?, json (only when true)
// in that order. Reading takes the keys in any order and ignores unknown ones; a missing required
// key, a repeated key, a wrong type or an unknown enumeration text makes the file unreadable.
// The mapping holds the unmasked originals, so the file is private to the account (0600).
// Value types and pure functions; any thread.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "deid/replacement.h"
#include "json/json_read.h"
#include "storage/settings_enums.h"
#include "storage/template_enums.h"
#include "util/clock.h"
#include "util/timestamp.h"

namespace mireudam::ai::pipeline {

// How an answer comes back: pasted by the teacher (the clipboard) or from a provider the program
// runs itself.
enum class RequestMode { kRoundtrip, kSync };

struct PendingRequest {
  std::string request_id;
  storage::ProviderId provider_id = storage::ProviderId::kClipboard;
  RequestMode mode = RequestMode::kRoundtrip;
  std::string nonce;
  deid::Mapping mapping;
  std::string scrubbed_prompt;  // the masked body, without the output rules
  std::string sent_prompt;      // append_output_rules(scrubbed_prompt, nonce)
  std::string prompt_hash;      // SHA-256 of sent_prompt
  std::string created_at;
  std::string expires_at;
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;
  std::string template_id;
  storage::AiScope scope = storage::AiScope::kOff;  // the teacher's scope at sealing
  std::optional<std::string> model;
  std::optional<std::string> system_prompt;  // masked; only when sent apart from the body
  std::optional<storage::AiStage> stage;
  bool json = false;  // the answer must be a JSON object

  bool operator==(const PendingRequest&) const = default;
};

// What goes to the provider; kept in memory only, set at sealing and after revalidation.
struct SendTexts {
  std::string prompt;  // the masked body
  std::string nonce;
  std::optional<std::string> system_prompt;

  bool operator==(const SendTexts&) const = default;
};

const json::StructReader<PendingRequest>& describe(std::type_identity<PendingRequest>);

std::string pending_request_file_text(const PendingRequest& request);
json::ReadResult<PendingRequest> read_pending_request(std::string_view text);

// Whether the id may name a file: non-empty, ASCII letters, digits, "-" and "_" only.
bool gives_file_name(std::string_view request_id);

// The creation time plus exactly 24 hours.
util::TimestampMillis pending_expiry(util::TimestampMillis created);

// Whether the request is past its life at `now`: an `expiresAt` equal to now, earlier, or
// unreadable counts as expired.
bool is_expired(const PendingRequest& request, util::Clock::TimePoint now);

}  // namespace mireudam::ai::pipeline

namespace mireudam::json {

template <>
struct EnumNames<ai::pipeline::RequestMode> {
  static constexpr std::array<std::pair<ai::pipeline::RequestMode, std::string_view>, 2> kNames{{
      {ai::pipeline::RequestMode::kRoundtrip, "roundtrip"},
      {ai::pipeline::RequestMode::kSync, "sync"},
  }};
};

}  // namespace mireudam::json
