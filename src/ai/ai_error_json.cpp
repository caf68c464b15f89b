/*
 * Writes an AI error's fields into a JSON object that keeps insertion order, so the order of the
 * assignments is the order of the output.
 */
#include "ai/ai_error_json.h"

#include <nlohmann/json.hpp>

namespace mireudam::ai {

void write_ai_error_keys(nlohmann::ordered_json& out, const AiError& error) {
  out["code"] = std::string(json::enum_name(error.code));
  out["message"] = error.message;
  if (error.detail) out["detail"] = *error.detail;
  out["retryable"] = error.retryable;
  if (error.action) out["action"] = std::string(json::enum_name(*error.action));
}

}  // namespace mireudam::ai
