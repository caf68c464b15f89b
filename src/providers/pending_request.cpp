/*
 * Converts a prepared request to and from its JSON file text and holds the rules for its file name
 * and lifetime. pending_request_file_text writes the keys by hand, and read_pending_request takes
 * them back through the table in describe, so the two lists must change together. pending_expiry
 * computes the end of life as a time, while is_expired judges the text stored in the request.
 */
#include "providers/pending_request.h"

#include <nlohmann/json.hpp>

#include "json/json_write.h"

namespace mireudam::ai::pipeline {

const json::StructReader<PendingRequest>& describe(std::type_identity<PendingRequest>) {
  // A key made required here but not written by pending_request_file_text would make each newly
  // saved request unreadable.
  static const auto reader = json::StructReader<PendingRequest>("PendingRequest")
                                 .required("requestId", &PendingRequest::request_id)
                                 .required("providerId", &PendingRequest::provider_id)
                                 .required("mode", &PendingRequest::mode)
                                 .required("nonce", &PendingRequest::nonce)
                                 .required("mapping", &PendingRequest::mapping)
                                 .required("scrubbedPrompt", &PendingRequest::scrubbed_prompt)
                                 .required("sentPrompt", &PendingRequest::sent_prompt)
                                 .required("promptHash", &PendingRequest::prompt_hash)
                                 .required("createdAt", &PendingRequest::created_at)
                                 .required("expiresAt", &PendingRequest::expires_at)
                                 .required("studentId", &PendingRequest::student_id)
                                 .required("sectionKey", &PendingRequest::section_key)
                                 .optional("classId", &PendingRequest::class_id)
                                 .required("templateId", &PendingRequest::template_id)
                                 .required("scope", &PendingRequest::scope)
                                 .optional("model", &PendingRequest::model)
                                 .optional("systemPrompt", &PendingRequest::system_prompt)
                                 .optional("stage", &PendingRequest::stage)
                                 .defaulted("json", &PendingRequest::json);
  return reader;
}

std::string pending_request_file_text(const PendingRequest& request) {
  // ordered_json keeps insertion order where plain json would sort the keys, so the order of these
  // assignments is the order in the file.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["requestId"] = request.request_id;
  out["providerId"] = std::string(json::enum_name(request.provider_id));
  out["mode"] = std::string(json::enum_name(request.mode));
  out["nonce"] = request.nonce;
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const deid::Replacement& row : request.mapping.entries) {
    entries.push_back(deid::mapping_entry_json(row));
  }
  // The inner braces hold a string and a value, so the library builds an object with the key
  // "entries" and not an array.
  out["mapping"] = nlohmann::ordered_json{{"entries", std::move(entries)}};
  out["scrubbedPrompt"] = request.scrubbed_prompt;
  out["sentPrompt"] = request.sent_prompt;
  out["promptHash"] = request.prompt_hash;
  out["createdAt"] = request.created_at;
  out["expiresAt"] = request.expires_at;
  out["studentId"] = request.student_id;
  out["sectionKey"] = request.section_key;
  // An unset optional leaves its key out altogether; null is not written.
  if (request.class_id) out["classId"] = *request.class_id;
  out["templateId"] = request.template_id;
  out["scope"] = std::string(json::enum_name(request.scope));
  if (request.model) out["model"] = *request.model;
  if (request.system_prompt) out["systemPrompt"] = *request.system_prompt;
  if (request.stage) out["stage"] = std::string(json::enum_name(*request.stage));
  // False is expressed by leaving the key out, which the defaulted entry in describe accepts when
  // reading.
  if (request.json) out["json"] = true;
  return json::to_file_text(out);
}

json::ReadResult<PendingRequest> read_pending_request(std::string_view text) {
  return json::read_text<PendingRequest>(text);
}

// Dots and slashes are excluded, so an accepted id cannot leave its folder or add an extension:
// "a-1_B" passes, "../x" does not. Bytes of non-ASCII letters fail as well.
bool gives_file_name(std::string_view request_id) {
  if (request_id.empty()) return false;
  for (char c : request_id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

util::TimestampMillis pending_expiry(util::TimestampMillis created) {
  return created + std::chrono::hours(24);
}

bool is_expired(const PendingRequest& request, util::Clock::TimePoint now) {
  const std::optional<util::TimestampMillis> expires = util::parse_rfc3339(request.expires_at);
  // The empty case must be tested first, because reading the value of an empty optional is
  // undefined. The stored text decides alone; created_at is not consulted.
  return !expires || *expires <= now;
}

}  // namespace mireudam::ai::pipeline
