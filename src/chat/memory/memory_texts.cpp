/*
 * Decides which turns a compaction works on and writes the texts around them. The plan turns the
 * two through-ids of the memory into half-open windows over the filtered turns, and the prompt
 * builders lay out the lines chosen from such windows. The same position lookup lets other prompts
 * start their history where the summary ends, so folded turns are not shown twice. Turn lists hold
 * pointers into the caller's messages, which must outlive them unchanged.
 */
#include "chat/memory/internal/memory_texts.h"

#include <algorithm>

#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using storage::ChatMessage;

constexpr std::size_t kKeptTurns = 10;   // the last turns are never folded
constexpr std::size_t kMinFold = 4;      // a fold waits for at least this many turns
constexpr std::size_t kMinRulesPass = 6;  // a rules pass waits for this many new turns
constexpr std::size_t kMaxAnsweredRuleChars = 100;

// 1 + the position of the turn with this id; 0 when there is none.
std::size_t position_after(const std::vector<const ChatMessage*>& turns,
                           const std::optional<std::string>& id) {
  // The result serves directly as the start of the next window: an id found at position 4 gives 5,
  // and no id or an unknown one gives 0.
  if (!id) return 0;
  for (std::size_t at = 0; at < turns.size(); ++at) {
    if (turns[at]->id == *id) return at + 1;
  }
  return 0;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::string rule_lines(const std::vector<std::string>& rules) {
  std::string out;
  for (const std::string& rule : rules) {
    if (!out.empty()) out += '\n';
    out += "- " + rule;
  }
  return out;
}

}  // namespace

std::vector<const ChatMessage*> conversation_turns(const std::vector<ChatMessage>& messages) {
  std::vector<const ChatMessage*> turns;
  for (const ChatMessage& message : messages) {
    if (message.is_turn()) turns.push_back(&message);
  }
  return turns;
}

// With 60 turns and no memory, the fold range 0 to 50 and the rules range 0 to 60 are both capped
// to 0 to 40. Once both through-ids name turn 39, the next plan folds 40 to 50 and reads 40 to 60
// for rules.
std::optional<CompactionPlan> compaction_plan(const storage::Conversation& conversation) {
  const std::vector<const ChatMessage*> turns = conversation_turns(conversation.messages);
  const storage::ChatMemory memory = conversation.memory.value_or(storage::ChatMemory{});
  const std::size_t count = turns.size();
  CompactionPlan plan;
  plan.summary_from = position_after(turns, memory.summary_through);
  // The max keeps the end from falling before the start, so the unsigned subtraction below cannot
  // wrap. With 12 turns and a start of 5, 12 - 10 = 2 is raised to 5, an empty fold.
  plan.summary_to = std::max(plan.summary_from, count < kKeptTurns ? 0 : count - kKeptTurns);
  plan.rules_from = position_after(turns, memory.rules_through);
  if (plan.summary_to - plan.summary_from < kMinFold) {
    if (count - std::min(count, plan.rules_from) < kMinRulesPass) return std::nullopt;
    // One to three foldable turns are left for a later fold; the empty window marks this pass as
    // rules only.
    plan.summary_to = plan.summary_from;
  }
  plan.summary_to = std::min(plan.summary_to, plan.summary_from + kCompactionWindow);
  // A fold goes ahead without the six-turn minimum for rules, so this window may be short or even
  // empty.
  plan.rules_to = std::min(count, plan.rules_from + kCompactionWindow);
  return plan;
}

std::string history_line(const ChatMessage& message) {
  // Any role but the AI's is labelled as the teacher, so callers have to filter out messages that
  // are no turns first.
  if (message.role != storage::ChatRole::kAi) return "교사: " + message.text.value_or("");
  std::string line = "AI: " + message.say.value_or("");
  if (!message.questions) return line;
  for (const storage::ChatQuestion& question : *message.questions) {
    line += " " + question.text;
    if (question.options.empty()) continue;
    std::string options;
    for (const std::string& option : question.options) {
      if (!options.empty()) options += '/';
      options += option;
    }
    line += " [" + options + "]";
  }
  return line;
}

std::optional<std::string> writing_rules_block(const std::optional<storage::ChatMemory>& memory) {
  if (!memory) return std::nullopt;
  std::vector<std::string> parts;
  const std::string_view summary = text::trim_white_space(memory->summary);
  if (!summary.empty()) parts.push_back("[앞선 대화 요약]\n" + std::string(summary));
  std::vector<std::string> rules;
  for (const std::string& rule : memory->rules) {
    const std::string_view trimmed = text::trim_white_space(rule);
    // Blank rules are dropped before the heading is decided, so a list of blanks gives no heading.
    if (!trimmed.empty()) rules.emplace_back(trimmed);
  }
  if (!rules.empty()) {
    parts.push_back("[작성 기준] (이 대화에서 교사가 정한 것. 지킨다)\n" + rule_lines(rules));
  }
  if (parts.empty()) return std::nullopt;
  std::string out = parts[0];
  for (std::size_t at = 1; at < parts.size(); ++at) out += "\n\n" + parts[at];
  return out;
}

std::vector<const ChatMessage*> unsummarised_turns(const std::vector<ChatMessage>& messages,
                                                   const std::optional<storage::ChatMemory>& memory,
                                                   std::size_t n) {
  std::vector<const ChatMessage*> turns = conversation_turns(messages);
  while (!turns.empty() && turns.back()->role != storage::ChatRole::kAi) turns.pop_back();
  if (turns.empty()) return turns;
  // Looked up after the trailing teacher turns were dropped, so the id has to name a remaining
  // turn. With n = 10, 50 turns and a summary through position 19, the start is 20, then raised to
  // 50 - 18 = 32.
  std::size_t start = memory ? position_after(turns, memory->summary_through) : 0;
  const std::size_t limit = n + 8;
  if (turns.size() > limit) start = std::max(start, turns.size() - limit);
  return std::vector<const ChatMessage*>(turns.begin() + static_cast<std::ptrdiff_t>(start),
                                         turns.end());
}

std::string_view memory_prompt_text() {
  // Static, so the returned view stays valid after the call. The bracketed headings named in this
  // text must match those written by memory_prompt_body, or the instructions point at sections
  // that do not exist.
  static const std::string text =
      "너는 교사와 AI의 긴 대화를 정리해 두는 일을 한다. 대화의 흐름을 잃지 않게 두 가지를 JSON으로 "
      "돌려준다.\n"
      "- summary: [지금까지의 요약]에 [요약에 더할 대화]의 내용을 더해 다시 쓴 요약. 600자 이내. "
      "정해진 사실, 결정, 쓴 글의 요지, 남은 일만 적는다. 인사와 잡담은 뺀다. [요약에 더할 대화]가 "
      "없으면 [지금까지의 요약]을 그대로 돌려준다.\n"
      "- rules: 이 대화의 작성 기준. 교사가 정한 방향, 문체, 넣거나 빼기로 한 것. [지금의 작성 "
      "기준]에 [작성 기준을 찾을 대화]에서 교사가 새로 정한 것을 더하고, 바꾼 것은 고치고, 취소한 "
      "것은 지운다. 한 줄에 하나, 짧은 명사형으로(예: 진로는 데이터 분석 쪽으로 / 문장 끝은 ~함 / "
      "동아리 이야기는 빼기). 교사가 정하지 않은 것은 넣지 않는다. 최대 12줄.\n"
      "- 사람은 대화에 적힌 호칭(학생A, 학생07 같은 것)을 그대로 쓴다. 이름을 짐작해 쓰지 않는다.\n"
      "- 답은 JSON 객체 하나: {\"summary\": \"…\", \"rules\": [\"…\"]}";
  return text;
}

std::string memory_prompt_body(std::string_view summary, const std::vector<std::string>& rules,
                               const std::vector<std::string>& fold_lines,
                               const std::vector<std::string>& rules_lines) {
  const std::string_view trimmed = text::trim_white_space(summary);
  // Only the summary gets a placeholder; an empty rule or line list leaves its heading with
  // nothing below it.
  return "[지금까지의 요약]\n" + (trimmed.empty() ? std::string("- 없음") : std::string(trimmed)) +
         "\n\n[지금의 작성 기준]\n" + rule_lines(rules) + "\n\n[요약에 더할 대화]\n" +
         joined_lines(fold_lines) + "\n\n[작성 기준을 찾을 대화]\n" + joined_lines(rules_lines);
}

std::string clean_answered_rule(std::string_view rule) {
  std::string_view rest = text::trim_white_space(rule);
  // Only markers that touch each other are stripped, as a space ends the run: "-* a" becomes "a",
  // but "- - a" becomes "- a". Since rule_lines adds its own "- ", a marker left on a stored rule
  // would show up doubled in the next prompt.
  for (;;) {
    if (rest.starts_with("*") || rest.starts_with("-")) {
      rest.remove_prefix(1);
    } else if (rest.starts_with("·")) {
      // This marker takes more than one byte in UTF-8; removing a single byte would leave a broken
      // character.
      rest.remove_prefix(std::string_view("·").size());
    } else {
      break;
    }
  }
  rest = text::trim_white_space(rest);
  return std::string(text::truncate_chars(rest, kMaxAnsweredRuleChars));
}

}  // namespace mireudam::chat
