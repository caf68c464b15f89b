/*
 * Writes AI warnings as a JSON array of code and message, in the order given, and can attach it to
 * an answer object.
 */
#include "deid/ai_warning_json.h"

#include <nlohmann/json.hpp>
#include <string>

namespace mireudam::deid {

nlohmann::ordered_json warnings_to_json(const std::vector<AiWarning>& warnings) {
  // Starting from array() makes an empty list give [] rather than null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const AiWarning& warning : warnings) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["code"] = std::string(json::enum_name(warning.code));
    entry["message"] = warning.message;
    out.push_back(std::move(entry));
  }
  return out;
}

void add_warnings(nlohmann::ordered_json& object, const std::vector<AiWarning>& warnings) {
  // Replaces a "warnings" value already in the object.
  object["warnings"] = warnings_to_json(warnings);
}

}  // namespace mireudam::deid
