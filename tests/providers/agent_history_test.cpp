// The tool loop's history size and its trimming of the oldest long outcomes.
#include "providers/http/internal/agent_history.h"

#include <gtest/gtest.h>

namespace mireudam::ai {
namespace {

std::string korean(std::size_t chars) {
  std::string text;
  for (std::size_t i = 0; i < chars; ++i) text += "가";
  return text;
}

AgentHistoryEntry entry_with(std::vector<std::size_t> outcome_chars,
                             std::optional<std::size_t> note_chars = std::nullopt) {
  AgentHistoryEntry entry;
  for (std::size_t chars : outcome_chars) {
    entry.turn.tool_calls.push_back(ToolCall{"read_file", "c", nlohmann::json::object()});
    entry.results.push_back({korean(chars), false});
  }
  if (note_chars) entry.note = ToolOutcome{korean(*note_chars), false};
  return entry;
}

TEST(AgentHistoryTest, TheOldestLongOutcomesGiveWayUntilTheHistoryFits) {
  const ToolOutcome placeholder{"(줄였어요)", false};
  std::vector<AgentHistoryEntry> history = {entry_with({50'000, 3}, 60'000),
                                            entry_with({50'000}), entry_with({50'000})};
  EXPECT_EQ(agent_history_chars(history), 210'003u);
  trim_agent_history(history, placeholder);
  // The first two long outcomes go; the short one and the note stay; then it fits.
  EXPECT_EQ(history[0].results[0], placeholder);
  EXPECT_EQ(history[0].results[1].text, korean(3));
  EXPECT_EQ(history[0].note->text, korean(60'000));
  EXPECT_EQ(history[1].results[0], placeholder);
  EXPECT_EQ(history[2].results[0].text, korean(50'000));
  EXPECT_LE(agent_history_chars(history), kAgentHistoryLimit);

  // A history within the limit is left as it is.
  std::vector<AgentHistoryEntry> small = {entry_with({10, 20})};
  trim_agent_history(small, placeholder);
  EXPECT_EQ(small[0].results[0].text, korean(10));
}

}  // namespace
}  // namespace mireudam::ai
