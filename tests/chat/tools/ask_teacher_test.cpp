// ask_teacher through the executor in student conversations of the agent fixture: which
// questions become cards, how options and `multi` are read, that a second call replaces the
// cards, and that the teacher reads real names while the AI reads the fixed sentence.
#include "chat/tools/ask_teacher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/agent_fixture.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// Builds one question the way the AI sends it. `options` is any JSON, so a test can pass a value
// that is no array; the default gives one usable option to tests that look at another field.
json question(std::string text, json options = json::array({"예"})) {
  return {{"text", std::move(text)}, {"options", std::move(options)}};
}

class AskTeacherTest : public test::AgentFixture {
 protected:
  // The AI gets the same fixed sentence however many cards result, so every call through here
  // expects it, even with unusable arguments. The log grows with each call on a context, so the
  // name scan also covers the lines of earlier calls. A failed executor is recorded without
  // stopping the test, hence the empty outcome.
  ai::ToolOutcome ask(ToolContext& context, const json& arguments) {
    auto outcome = tool_executor(context, agent_tool_table(), "ask_teacher", arguments);
    EXPECT_TRUE(outcome);
    if (!outcome) return {};
    EXPECT_EQ(outcome->text, kCardsShown);
    EXPECT_FALSE(outcome->is_error);
    for (const std::string& line : context.tool_log) {
      EXPECT_EQ(test::agent_names_in(line), std::vector<std::string>{}) << line;
    }
    return *outcome;
  }

  static std::vector<std::string> card_texts(const ToolContext& context) {
    std::vector<std::string> out;
    for (const storage::ChatQuestion& card : context.questions) out.push_back(card.text);
    return out;
  }
};

// The cut to three comes before unusable questions are dropped. In the second case the first three
// are blank, 둘 and 셋; the blank one goes and 넷 is never reached, so two cards remain instead of
// three.
TEST_F(AskTeacherTest, OnlyTheFirstThreeQuestionsAreLookedAt) {
  struct Case {
    const char* name;
    json questions;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"five questions",
       json::array(
           {question("하나"), question("둘"), question("셋"), question("넷"), question("다섯")}),
       {"하나", "둘", "셋"}},
      {"an empty first question still counts",
       json::array({question("  "), question("둘"), question("셋"), question("넷")}),
       {"둘", "셋"}},
      {"elements that are no objects", json::array({1, "셋", question(" 넷 ")}), {"넷"}},
      {"not an array", question("하나"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolContext context = student_context("S1");
    ask(context, {{"questions", c.questions}});
    EXPECT_EQ(card_texts(context), c.texts);
    // The step counts the cards that were put up, not the questions sent: five questions give 3,
    // and the object in place of an array gives 0.
    EXPECT_EQ(context.steps,
              std::vector<std::string>({"질문 카드 " + std::to_string(c.texts.size()) + "개"}));
  }
  // Arguments that are no object put up no card and still answer.
  ToolContext context = student_context("S1");
  ask(context, json::array({1}));
  EXPECT_TRUE(context.questions.empty());
  EXPECT_EQ(context.steps, std::vector<std::string>({"질문 카드 0개"}));
}

// Options are filtered first and cut afterwards, the reverse of questions. Of the nine here, "잘
// 모르겠어요" and the empty one are dropped, seven remain and 마 falls to the limit of six. Cutting
// first would have left only 예, 아니요, 가 and 나.
TEST_F(AskTeacherTest, OptionsAreTrimmedFilteredAndCutToSix) {
  ToolContext context = student_context("S1");
  ask(context,
      {{"questions",
        json::array({question("무엇을 했나요?", json::array({"예", " 아니요 ", "잘 모르겠어요", "",
                                                             "가", "나", "다", "라", "마"}))})}});
  ASSERT_EQ(context.questions.size(), 1u);
  EXPECT_EQ(context.questions[0].options,
            std::vector<std::string>({"예", "아니요", "가", "나", "다", "라"}));
  // Options that are no array give none; the card stays.
  ask(context, {{"questions", json::array({question("질문", "예")})}});
  ASSERT_EQ(context.questions.size(), 1u);
  EXPECT_TRUE(context.questions[0].options.empty());
}

TEST_F(AskTeacherTest, MultiIsReadAsATruthValue) {
  struct Case {
    json multi;
    bool absent;
    bool expected;
  };
  // The first two rows differ only in whether the key is missing or holds null. Null, 0, the empty
  // string and false count as false; any other value here is true, including the text "no" and an
  // empty array or object.
  const Case cases[] = {{nullptr, true, false},
                        {nullptr, false, false},
                        {0, false, false},
                        {2, false, true},
                        {"", false, false},
                        {"no", false, true},
                        {json::array(), false, true},
                        {json::object(), false, true},
                        {true, false, true},
                        {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.absent ? "absent" : c.multi.dump());
    ToolContext context = student_context("S1");
    json q = question("질문");
    if (!c.absent) q["multi"] = c.multi;
    ask(context, {{"questions", json::array({q})}});
    ASSERT_EQ(context.questions.size(), 1u);
    EXPECT_EQ(context.questions[0].multi, c.expected);
  }
}

// The particle is fitted to the name that comes back: 학생A는 becomes 김도윤은 and 학생A가 becomes 김도윤이,
// because 김도윤 ends in a consonant. The cards are replaced, while steps and log entries of both
// calls stay.
TEST_F(AskTeacherTest, ASecondCallReplacesTheCardsAndNamesComeBackForTheTeacher) {
  ToolContext context = student_context("S1");
  ask(context, {{"questions", json::array({question("하나"), question("둘")})}});
  ask(context, {{"questions", json::array({question("학생A는 무엇을 했나요?",
                                                    json::array({"학생A가 발표함", "없음"}))})}});
  ASSERT_EQ(context.questions.size(), 1u);
  EXPECT_EQ(context.questions[0].text, "김도윤은 무엇을 했나요?");
  EXPECT_EQ(context.questions[0].options, std::vector<std::string>({"김도윤이 발표함", "없음"}));
  EXPECT_EQ(context.steps, std::vector<std::string>({"질문 카드 2개", "질문 카드 1개"}));
  ASSERT_EQ(context.tool_log.size(), 2u);
  // The arrow takes three bytes in UTF-8 and the line break one, so 4 skips to the answer part of
  // the log entry.
  EXPECT_EQ(context.tool_log[1].substr(context.tool_log[1].find("→\n") + 4), kCardsShown);
}

// An unavailable tool is an error outcome that the AI can read, not a failure of the executor
// itself, and it leaves no step for the teacher.
TEST_F(AskTeacherTest, IsNoToolOfAGeneralConversation) {
  ToolContext context = general_context();
  auto outcome =
      tool_executor(context, agent_tool_table(), "ask_teacher", {{"questions", json::array()}});
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->is_error);
  EXPECT_EQ(outcome->text, kUnknownTool);
  EXPECT_TRUE(context.steps.empty());
}

}  // namespace
}  // namespace mireudam::chat::tools
