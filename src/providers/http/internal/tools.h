// The inner pieces of the agent's tool loop over an HTTP provider (the loop itself is declared in
// tool_turn.h): how long a rate-limited answer asks to wait.
// Thread rule: pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "providers/http/tool_turn.h"

namespace mireudam::ai {

// The seconds a 429 asks to wait: the "retry-after" value, else a "retryDelay" of the body.
std::optional<std::uint64_t> retry_delay_seconds(const std::optional<std::string>& retry_after,
                                                 std::string_view body);

}  // namespace mireudam::ai
