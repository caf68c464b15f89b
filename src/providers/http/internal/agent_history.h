// The size of the HTTP tool loop's history and its trimming: when the tool outcomes sent back
// grow past what a request should carry, the oldest long outcomes give way to a short
// placeholder. Notes are never replaced. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "providers/http/tool_shapes.h"

namespace mireudam::ai {

// The most characters of outcome and note texts a history keeps.
inline constexpr std::size_t kAgentHistoryLimit = 120'000;

// Characters (Unicode scalar values) of every outcome text and note text together.
std::size_t agent_history_chars(const std::vector<AgentHistoryEntry>& history);

// From the oldest entry, and within one entry in call order, replaces every outcome longer than
// the placeholder by a copy of it, until the history holds at most kAgentHistoryLimit characters.
void trim_agent_history(std::vector<AgentHistoryEntry>& history, const ToolOutcome& placeholder);

}  // namespace mireudam::ai
