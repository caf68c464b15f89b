// `permit` through the executor over the fixture's store and a general conversation's alias
// table: the web flag first, then the tool; the address rule before any name; the address and
// the page prompt or the query refused when they name someone however it is written; the steps
// and sources of what was allowed; and no name in any answer.
#include "chat/tools/web/permit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/tools/tool_executor.h"
#include "chat/tools/web/web_checks.h"
#include "chat/tools/web/web_test_support.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;
using test::agent_names_in;
using test::percent_encoded;

const std::string kNameDenial =
    R"({"behavior":"deny","message":"학생 이름이 들어 있어 이 검색은 막았습니다. 이름 없이 다시 찾아보세요."})";

class PermitTest : public test::WebFixture {
 protected:
  ai::ToolOutcome ask(ToolContext& context, const json& arguments) {
    auto outcome = tool_executor(context, agent_tool_table(), "permit", arguments);
    EXPECT_TRUE(outcome);
    if (!outcome) return {};
    EXPECT_FALSE(outcome->is_error) << outcome->text;
    EXPECT_EQ(agent_names_in(outcome->text), std::vector<std::string>{}) << outcome->text;
    return *outcome;
  }
  ai::ToolOutcome search(ToolContext& context, const std::string& query) {
    return ask(context, {{"tool_name", "WebSearch"}, {"input", {{"query", query}}}});
  }
  ai::ToolOutcome fetch(ToolContext& context, const json& input) {
    return ask(context, {{"tool_name", "WebFetch"}, {"input", input}});
  }
};

TEST_F(PermitTest, ASearchNamingSomeoneIsRefusedHoweverTheNameIsWritten) {
  struct Case {
    const char* name;
    std::string query;
    bool refused;
  };
  const Case cases[] = {
      {"full name", "김도윤 수상 실적", true},
      {"split by a space", "김 도윤 과학 탐구", true},
      {"split by tab, U+3000 and a line break", "김\t도\u3000윤\n발표", true},
      {"percent-encoded, upper-case hex", percent_encoded("김도윤") + "%20대회", true},
      {"percent-encoded, lower-case hex", percent_encoded("김도윤", false), true},
      {"plus for a space", "김+도윤+봉사", true},
      {"former name", "김도현 동아리", true},
      {"deleted student", "한채윤 진로", true},
      {"inside a longer word", "우리반김도윤군", true},
      {"the teacher, plus for a space", "문+지현+선생님", true},
      {"the school's short form, encoded", percent_encoded("한빛고") + " 축제", true},
      {"escape cut short after a name", "김도윤%E", true},
      {"a one-character name", "솔 봉사활동", false},
      {"an unrelated query", "고등학생 봉사활동 추천", false},
      {"only white space", " \t ", false},
      {"an escape that is no escape", "%G1 날씨", false},
      {"invalid UTF-8 once decoded", "%FF%FE 날씨", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolContext context = general_context(true, true);
    const ai::ToolOutcome outcome = search(context, c.query);
    ASSERT_EQ(context.steps.size(), 1u);
    if (c.refused) {
      EXPECT_EQ(outcome.text, kNameDenial);
      EXPECT_EQ(context.steps[0], "웹 검색 막음: 학생 이름이 들어 있음");
    } else {
      EXPECT_EQ(json::parse(outcome.text)["behavior"], "allow") << outcome.text;
      EXPECT_EQ(context.steps[0], "웹 검색: " + c.query);
    }
  }
}

TEST_F(PermitTest, TheWebFlagTheToolAndTheAddressComeBeforeAnyName) {
  ToolContext off = general_context(false, false);
  EXPECT_EQ(search(off, "김도윤").text,
            R"({"behavior":"deny","message":"이 대화에서는 웹을 쓸 수 없습니다."})");
  EXPECT_TRUE(off.steps.empty());

  const std::string address_denial =
      R"({"behavior":"deny","message":"웹 주소만 읽을 수 있습니다."})";
  const std::string tool_denial = R"({"behavior":"deny","message":"앱이 허락하지 않은 도구입니다."})";
  ToolContext context = general_context(true, true);
  const json bad_inputs[] = {
      {{"url", "HTTPS://example.org"}},
      {{"url", "ftp://example.org"}},
      {{"url", " https://example.org"}},
      {{"url", 7}},
      {{"url", "ftp://김도윤.kr"}},
      json::array({"https://example.org"}),
      json("https://example.org"),
      json::object(),
  };
  for (const json& input : bad_inputs) {
    EXPECT_EQ(fetch(context, input).text, address_denial) << input.dump();
  }
  EXPECT_EQ(ask(context, {{"tool_name", "WebFetch"}}).text, address_denial);
  EXPECT_EQ(ask(context, {{"tool_name", "Bash"}, {"input", {{"command", "ls"}}}}).text,
            tool_denial);
  EXPECT_EQ(ask(context, {{"tool_name", 3}, {"input", {{"query", "x"}}}}).text, tool_denial);
  EXPECT_EQ(ask(context, json::array({"WebSearch"})).text, tool_denial);
  EXPECT_TRUE(context.steps.empty());
  EXPECT_TRUE(context.sources.empty());
}

TEST_F(PermitTest, APageReadIsAStepAndOneSourcePerAddress) {
  ToolContext context = general_context(true, true);
  const std::string url = "https://user@example.org:8443/a?b#c";
  // The user part reads as an address of mail, masked on the way out like every result.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(json::parse(fetch(context, {{"url", url}}).text)["behavior"], "allow");
  }
  EXPECT_EQ(context.steps,
            (std::vector<std::string>{"페이지 읽음: example.org:8443", "페이지 읽음: example.org:8443"}));
  EXPECT_EQ(context.sources,
            (std::vector<storage::WebSource>{{"example.org:8443", url, std::nullopt}}));
  EXPECT_EQ(fetch(context, {{"url", "http://example.org/a"}}).text,
            R"({"behavior":"allow","updatedInput":{"url":"http://example.org/a"}})");

  // A name in the address or in the prompt: refused, with its own step and no source.
  ToolContext named = general_context(true, true);
  EXPECT_EQ(fetch(named, {{"url", "https://example.org/?q=" + percent_encoded("박서연")}}).text,
            kNameDenial);
  EXPECT_EQ(fetch(named, {{"url", "https://example.org/"}, {"prompt", "최 하람의 수상 내역"}}).text,
            kNameDenial);
  EXPECT_EQ(named.steps, (std::vector<std::string>{"페이지 읽기 막음: 학생 이름이 들어 있음",
                                                   "페이지 읽기 막음: 학생 이름이 들어 있음"}));
  EXPECT_TRUE(named.sources.empty());
}

TEST_F(PermitTest, WhatIsAllowedGoesOnMasked) {
  // The school's name written plainly is masked: the answer, like every result, leaves masked,
  // so the tool reads the page with the masked prompt.
  ToolContext context = general_context(true, true);
  const ai::ToolOutcome outcome =
      fetch(context, {{"url", "https://example.org/menu"}, {"prompt", "한빛고등학교 급식 요약"}});
  const json answer = json::parse(outcome.text);
  EXPECT_EQ(answer["behavior"], "allow");
  EXPECT_NE(answer["updatedInput"]["prompt"].get<std::string>().find("[학교명]"), std::string::npos)
      << outcome.text;
  EXPECT_EQ(outcome.text.find("behavior"), 2u);
  EXPECT_EQ(context.steps, std::vector<std::string>{"페이지 읽음: example.org"});
}

}  // namespace
}  // namespace mireudam::chat::tools
