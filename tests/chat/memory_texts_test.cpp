/*
 * Pins how a long chat is condensed and put into prompts. compaction_plan gives two half-open
 * index ranges over the teacher and AI turns, one to fold into the summary and one to scan for
 * writing rules; the ids kept in ChatMemory mark where the next call resumes. unsummarised_turns
 * picks recent turns that the summary does not cover, and the remaining tests fix exact prompt
 * strings and the cleaning of answered rules. The conversation helper mixes in messages of other
 * roles, which must not be counted as turns.
 */
#include "chat/memory/internal/memory_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8.h"

namespace mireudam::chat {
namespace {

using storage::ChatMemory;
using storage::ChatMessage;
using storage::ChatRole;
using storage::Conversation;

ChatMessage message(ChatRole role, std::string id, std::string text = "말") {
  ChatMessage m;
  m.id = std::move(id);
  m.role = role;
  // An AI message keeps its words in say, any other role in text, so a test that clears the words
  // must reset the field that fits the role.
  if (role == ChatRole::kAi) {
    m.say = std::move(text);
  } else {
    m.text = std::move(text);
  }
  return m;
}

// `turns` alternating teacher and AI turns t1, t2, …, with a message of another role (draft,
// note, job, wrote in turn) after every fifth.
Conversation conversation(std::size_t turns, std::optional<ChatMemory> memory = std::nullopt) {
  Conversation c;
  for (std::size_t i = 1; i <= turns; ++i) {
    c.messages.push_back(message(i % 2 == 1 ? ChatRole::kMe : ChatRole::kAi, "t" + std::to_string(i)));
    // After t5 the index is (5 / 5) % 4 = 1, a note with id d5; a draft first appears after t20.
    // The d ids would show up in the expected lists if such a message were taken for a turn.
    constexpr ChatRole kOthers[] = {ChatRole::kDraft, ChatRole::kNote, ChatRole::kJob,
                                    ChatRole::kWrote};
    if (i % 5 == 0) c.messages.push_back(message(kOthers[(i / 5) % 4], "d" + std::to_string(i)));
  }
  c.memory = std::move(memory);
  return c;
}

// The ids name the last turn already folded and the last turn already scanned for rules; nullopt
// means that there is no such mark.
ChatMemory through(std::optional<std::string> summary, std::optional<std::string> rules) {
  ChatMemory memory;
  memory.summary = "요약";
  memory.summary_through = std::move(summary);
  memory.rules_through = std::move(rules);
  return memory;
}

TEST(CompactionPlanTest, FoldsRulesOnlyOrNothingInWindowsOfAtMostFortyTurns) {
  struct Case {
    const char* name;
    Conversation conversation;
    std::optional<CompactionPlan> plan;
  };
  // The last ten turns stay out of the summary, and folding waits until four more have gathered:
  // 14 turns fold 14 - 10 = 4, while 13 fold none. After t4, 18 turns leave 14 open and fold up to
  // 8. Five unread turns do not start a call by themselves, yet four are read when a fold happens
  // anyway.
  const Case kCases[] = {
      {"13 turns: rules only", conversation(13), CompactionPlan{0, 0, 0, 13}},
      {"14 turns: the first 4 folded", conversation(14), CompactionPlan{0, 4, 0, 14}},
      {"17 after that: nothing", conversation(17, through("t4", "t14")), std::nullopt},
      {"18 after that: 4 more folded", conversation(18, through("t4", "t14")),
       CompactionPlan{4, 8, 14, 18}},
      {"a through-id no longer there counts from the start", conversation(14, through("gone", "gone")),
       CompactionPlan{0, 4, 0, 14}},
      {"5 turns: nothing", conversation(5), std::nullopt},
      {"280 turns never compacted", conversation(280), CompactionPlan{0, 40, 0, 40}},
      {"the next call goes on", conversation(280, through("t40", "t40")),
       CompactionPlan{40, 80, 40, 80}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compaction_plan(c.conversation), c.plan);
  }
}

TEST(CompactionPlanTest, CallAfterCallEveryTurnIsFoldedAndReadOnceInOrder) {
  Conversation c = conversation(280);
  std::vector<std::string> folded;
  std::vector<std::string> read;
  ChatMemory memory;
  // Seven calls do the work: six windows of 40 reach t240, the seventh folds up to t270 and reads
  // up to t280, and the eighth gets no plan. The bound of 20 ends the test even if plans keep
  // coming.
  for (int call = 0; call < 20; ++call) {
    c.memory = memory;
    const auto plan = compaction_plan(c);
    if (!plan) break;
    const auto turns = conversation_turns(c.messages);
    for (std::size_t at = plan->summary_from; at < plan->summary_to; ++at) folded.push_back(turns[at]->id);
    for (std::size_t at = plan->rules_from; at < plan->rules_to; ++at) read.push_back(turns[at]->id);
    // A plan that only scans for rules can have summary_to 0, and subtracting 1 from that would
    // wrap around to a huge index.
    if (plan->folds()) memory.summary_through = turns[plan->summary_to - 1]->id;
    memory.rules_through = turns[plan->rules_to - 1]->id;
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= 270; ++i) expected.push_back("t" + std::to_string(i));
  EXPECT_EQ(folded, expected);
  for (int i = 271; i <= 280; ++i) expected.push_back("t" + std::to_string(i));
  EXPECT_EQ(read, expected);
}

TEST(MemoryTextsTest, HistoryLinesAndTheMemoryBlock) {
  ChatMessage ai = message(ChatRole::kAi, "a", "좋아요");
  ai.questions = std::vector<storage::ChatQuestion>{{"어떤 활동?", {"발표", "토론"}, false}};
  EXPECT_EQ(history_line(ai), "AI: 좋아요 어떤 활동? [발표/토론]");
  ChatMessage silent = message(ChatRole::kMe, "m");
  silent.text.reset();
  EXPECT_EQ(history_line(silent), "교사: ");

  ChatMemory memory;
  // The empty rule is dropped and the other one trimmed, so a single bullet remains.
  memory.rules = {"", " x "};
  EXPECT_EQ(writing_rules_block(memory), "[작성 기준] (이 대화에서 교사가 정한 것. 지킨다)\n- x");
  memory.summary = " 앞의 이야기 ";
  EXPECT_EQ(writing_rules_block(memory),
            "[앞선 대화 요약]\n앞의 이야기\n\n[작성 기준] (이 대화에서 교사가 정한 것. 지킨다)\n- x");
  EXPECT_EQ(writing_rules_block(std::nullopt), std::nullopt);
  EXPECT_EQ(writing_rules_block(ChatMemory{}), std::nullopt);
}

// The turns are pointers to messages, so the messages must outlive them; the ids are copied out
// for comparison.
std::vector<std::string> ids(const std::vector<const ChatMessage*>& turns) {
  std::vector<std::string> out;
  for (const ChatMessage* turn : turns) out.push_back(turn->id);
  return out;
}

TEST(MemoryTextsTest, TheUnsummarisedWindow) {
  Conversation c = conversation(6);  // t1 me … t6 ai
  // t7 and t8 have no AI answer after them, so the window ends at t6. A summary mark on t7 lies
  // beyond that end and gives the same window as no mark.
  c.messages.push_back(message(ChatRole::kMe, "t7"));
  c.messages.push_back(message(ChatRole::kMe, "t8"));
  EXPECT_EQ(ids(unsummarised_turns(c.messages, std::nullopt, 10)),
            (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5", "t6"}));
  EXPECT_EQ(ids(unsummarised_turns(c.messages, through("t2", std::nullopt), 10)),
            (std::vector<std::string>{"t3", "t4", "t5", "t6"}));
  EXPECT_EQ(ids(unsummarised_turns(c.messages, through("t7", std::nullopt), 10)),
            (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5", "t6"}));
  EXPECT_TRUE(unsummarised_turns({message(ChatRole::kMe, "x")}, std::nullopt, 10).empty());
  const Conversation longer = conversation(40);
  EXPECT_EQ(unsummarised_turns(longer.messages, std::nullopt, 8).size(), 16u);
  // A limit of 8 gives 16 turns, but 10 does not reach back 20: that would begin at t21, and the
  // window begins at t23.
  EXPECT_EQ(ids(unsummarised_turns(longer.messages, std::nullopt, 10)).front(), "t23");
}

TEST(MemoryTextsTest, ThePromptTextsAndAnsweredRules) {
  // An edit that changes the length of the prompt text must change this number too.
  EXPECT_EQ(text::count_chars(memory_prompt_text()), 528u);
  // A blank summary is replaced by a "none" bullet, while empty rules and empty turn lists leave
  // their headings with nothing below.
  EXPECT_EQ(memory_prompt_body(" ", {}, {}, {"교사: a", "AI: b"}),
            "[지금까지의 요약]\n- 없음\n\n[지금의 작성 기준]\n\n\n[요약에 더할 대화]\n\n\n"
            "[작성 기준을 찾을 대화]\n교사: a\nAI: b");
  EXPECT_EQ(memory_prompt_body("요약", {"r1", "r2"}, {"교사: a"}, {}),
            "[지금까지의 요약]\n요약\n\n[지금의 작성 기준]\n- r1\n- r2\n\n[요약에 더할 대화]\n교사: a"
            "\n\n[작성 기준을 찾을 대화]\n");
  struct Case {
    std::string answered;
    std::string stored;
  };
  // One leading run of bullet characters is removed together with the spaces around it, so "-- x"
  // loses both dashes but "- - x" keeps the second. Long rules are cut to 100; the sample is ASCII
  // and does not tell bytes from characters.
  const Case kCases[] = {{"- 문장 끝은 ~함", "문장 끝은 ~함"}, {"-- x", "x"}, {"- - x", "- x"},
                         {"·* y", "y"}, {" * ", ""}, {std::string(150, 'a'), std::string(100, 'a')}};
  for (const Case& c : kCases) EXPECT_EQ(clean_answered_rule(c.answered), c.stored) << c.answered;
}

}  // namespace
}  // namespace mireudam::chat
