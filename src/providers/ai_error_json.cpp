/*
 * One template writes the error for both JSON forms, so they carry the same members and values.
 */
#include "providers/ai_error_json.h"

#include <nlohmann/json.hpp>
#include <string>

namespace mireudam::ai {
namespace {

// Only the key order differs: nlohmann::json sorts its keys, while ordered_json keeps the order of
// the assignments below.
template <class Json>
Json write_error(const AiError& error) {
  Json out = Json::object();
  out["code"] = std::string(json::enum_name(error.code));
  out["message"] = error.message;
  if (error.detail) out["detail"] = *error.detail;
  out["retryable"] = error.retryable;
  if (error.action) out["action"] = std::string(json::enum_name(*error.action));
  return out;
}

}  // namespace

nlohmann::json ai_error_to_json(const AiError& error) { return write_error<nlohmann::json>(error); }

nlohmann::ordered_json ai_error_to_ordered_json(const AiError& error) {
  return write_error<nlohmann::ordered_json>(error);
}

}  // namespace mireudam::ai
