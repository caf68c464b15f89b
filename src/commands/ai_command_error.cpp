/*
 * Turns a failed AI command's error into a JSON value, then into compact text, keeping JSON
 * writing out of the header.
 */
#include "commands/ai_command_error.h"

#include <nlohmann/json.hpp>

#include "json/json_write.h"
#include "providers/ai_error_json.h"

namespace mireudam::dispatch {

std::string CommandError<ai::AiError>::to_json_text(const ai::AiError& error) {
  return json::to_compact_text(ai::ai_error_to_json(error));
}

}  // namespace mireudam::dispatch
