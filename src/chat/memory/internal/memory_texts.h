// The pure half of a conversation's memory: which turns a compaction folds into the summary and
// which it reads for writing rules, the texts of the compaction request, and the builders the
// other chat prompts use to show the history and the memory (one line per turn, the memory
// block, the window of turns not yet summarised). Turns are the messages of the teacher ("me")
// and of the AI, in stored order; every other message is never a turn.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/chat_message.h"
#include "storage/records/chat_record.h"

namespace mireudam::chat {

// At most this many turns go into each window of one compaction request, so that a conversation
// never compacted (an imported archive, a run of failed compactions) still fits one request; the
// next compaction goes on where this one stopped.
inline constexpr std::size_t kCompactionWindow = 40;

// Turn positions from 0: [summary_from, summary_to) is folded into the summary (empty for a
// rules-only pass), [rules_from, rules_to) is read for rules.
struct CompactionPlan {
  std::size_t summary_from = 0;
  std::size_t summary_to = 0;
  std::size_t rules_from = 0;
  std::size_t rules_to = 0;

  bool folds() const { return summary_to > summary_from; }
  bool operator==(const CompactionPlan&) const = default;
};

// The turns of the messages, in order.
std::vector<const storage::ChatMessage*> conversation_turns(
    const std::vector<storage::ChatMessage>& messages);

// A fold when at least 4 turns lie before the last 10 since `summaryThrough`; else a rules pass
// when 6 or more turns came since `rulesThrough`; else none. A through-id that names no turn
// counts from the start. Each window then holds at most kCompactionWindow turns, oldest first.
std::optional<CompactionPlan> compaction_plan(const storage::Conversation& conversation);

// "교사: {text}", or "AI: {say}" followed by " {question}" and " [{options joined by /}]" for each
// question.
std::string history_line(const storage::ChatMessage& message);

// "[앞선 대화 요약]\n{summary}" and "[작성 기준] (이 대화에서 교사가 정한 것. 지킨다)\n- {rule}…",
// each when it has something, joined by an empty line; none without a memory or with neither.
std::optional<std::string> writing_rules_block(const std::optional<storage::ChatMemory>& memory);

// The turns a prompt shows as history: trailing teacher turns dropped (nothing without an AI
// turn), starting after `summaryThrough` when it names one of them and no earlier than n + 8
// turns before the end.
std::vector<const storage::ChatMessage*> unsummarised_turns(
    const std::vector<storage::ChatMessage>& messages,
    const std::optional<storage::ChatMemory>& memory, std::size_t n);

// The system text of a compaction request: five lines, 528 characters.
std::string_view memory_prompt_text();

// "[지금까지의 요약]\n…\n\n[지금의 작성 기준]\n…\n\n[요약에 더할 대화]\n…\n\n[작성 기준을 찾을 대화]\n…":
// the summary trimmed or "- 없음", the rules as "- " lines, and the two lists of history lines.
std::string memory_prompt_body(std::string_view summary, const std::vector<std::string>& rules,
                               const std::vector<std::string>& fold_lines,
                               const std::vector<std::string>& rules_lines);

// One rule of an answer after its names were restored: trimmed, one leading run of "*", "-" and
// "·" stripped, trimmed again and cut to its first 100 characters; empty when nothing is left.
std::string clean_answered_rule(std::string_view rule);

}  // namespace mireudam::chat
