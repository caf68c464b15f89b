// The two written forms of the AI error value. The wire form is what an AI command's failure
// carries to the page: a key-sorted JSON value, so its members arrive as action, code, detail,
// message, retryable. The type-order form starts the `problem` object of a provider status, whose
// writer adds its own keys after these five. `detail` and `action` are left out when absent,
// never written as null. Pure functions; any thread. The writers never log the value.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "providers/ai_error.h"

namespace mireudam::ai {

// The key-sorted value form (code, message, detail?, retryable, action? sorted by key).
nlohmann::json ai_error_to_json(const AiError& error);

// code, message, detail?, retryable, action?, in that order.
nlohmann::ordered_json ai_error_to_ordered_json(const AiError& error);

}  // namespace mireudam::ai
