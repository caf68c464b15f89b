/*
 * Shortens an agent's history by putting a placeholder over tool results, oldest first, until the
 * character total is within the limit. Notes count toward the total but are not replaced.
 */
#include "providers/http/internal/agent_history.h"

#include "text/utf8.h"

namespace mireudam::ai {

std::size_t agent_history_chars(const std::vector<AgentHistoryEntry>& history) {
  std::size_t total = 0;
  for (const AgentHistoryEntry& entry : history) {
    for (const ToolOutcome& outcome : entry.results) total += text::count_chars(outcome.text);
    if (entry.note) total += text::count_chars(entry.note->text);
  }
  return total;
}

void trim_agent_history(std::vector<AgentHistoryEntry>& history, const ToolOutcome& placeholder) {
  std::size_t total = agent_history_chars(history);
  const std::size_t placeholder_chars = text::count_chars(placeholder.text);
  for (AgentHistoryEntry& entry : history) {
    for (ToolOutcome& outcome : entry.results) {
      if (total <= kAgentHistoryLimit) return;
      const std::size_t chars = text::count_chars(outcome.text);
      // Replacing a result this short would save nothing; this also passes over placeholders set
      // by an earlier call.
      if (chars <= placeholder_chars) continue;
      outcome = placeholder;
      total = total - chars + placeholder_chars;
    }
  }
}

}  // namespace mireudam::ai
