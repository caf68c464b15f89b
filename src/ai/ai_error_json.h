// The JSON form of the AI error value in the type's own key order: code, message, detail (left
// out when unset), retryable, action (left out when unset). Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "ai/ai_error.h"

namespace mireudam::ai {

// Adds the error's keys to `out` (an object), after whatever it holds.
void write_ai_error_keys(nlohmann::ordered_json& out, const AiError& error);

}  // namespace mireudam::ai
