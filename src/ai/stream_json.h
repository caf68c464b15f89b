// Readers of what the Claude Code and Codex tools print as JSON: the pieces of a result object
// that the program relies on. They keep no state and never fail: what they cannot use gives
// nothing. Pure functions; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace mireudam::ai {

// The model that did most of the work in a Claude Code result object: among the "claude-…"
// members of "modelUsage", the one with the most "outputTokens" (a non-negative integer, else 0);
// on a tie the greatest name. None without such a member.
std::optional<std::string> pick_result_model(const nlohmann::json& result);

}  // namespace mireudam::ai
