// The labels, the partial answer and the sources the teacher sees while the agent works.
#include "chat/agent/agent_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/agent_fixture.h"

namespace mireudam::chat {
namespace {

using Sources = std::vector<storage::WebSource>;

TEST(AgentProgressTest, EachPhaseAndToolHasItsLabel) {
  using Kind = AgentEvent::Kind;
  struct Case {
    AgentEvent event;
    std::optional<std::string> label;
  };
  // A tool name is matched with or without the "mcp__mrd__" prefix, so both forms of read_file
  // share a label. The prefix of another server is not removed, a different letter case does not
  // match, and the bare prefix leaves no name; these give no label. For answer text the tool name
  // plays no part.
  const Case cases[] = {
      {{Kind::kThinking, ""}, "생각하는 중"},
      {{Kind::kAnswerText, "read_file"}, "답 쓰는 중"},
      {{Kind::kToolCall, "read_file"}, "자료 읽는 중"},
      {{Kind::kToolCall, "mcp__mrd__read_file"}, "자료 읽는 중"},
      {{Kind::kToolCall, "edit_sheet"}, "파일 고치는 중"},
      {{Kind::kToolCall, "mcp__mrd__edit_doc"}, "파일 고치는 중"},
      {{Kind::kToolCall, "save_facts"}, "기록 저장하는 중"},
      {{Kind::kToolCall, "start_batch_drafts"}, "반 전체 초안 준비하는 중"},
      {{Kind::kToolCall, "WebSearch"}, "웹 검색하는 중"},
      {{Kind::kToolCall, "WebFetch"}, "페이지 읽는 중"},
      {{Kind::kToolCall, "mcp__mrd__permit"}, std::nullopt},
      {{Kind::kToolCall, "permit"}, std::nullopt},
      {{Kind::kToolCall, "Read_file"}, std::nullopt},
      {{Kind::kToolCall, "mcp__mrd__"}, std::nullopt},
      {{Kind::kToolCall, "mcp__x__read_file"}, std::nullopt},
      {{Kind::kToolCall, ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event.tool_name);
    const auto progress = event_progress("general", c.event);
    // An event without a label yields no progress at all, not a step with an empty label.
    if (!c.label) {
      EXPECT_EQ(progress, std::nullopt);
      continue;
    }
    ai::ChatProgress expected;
    expected.target_key = "general";
    expected.step = ai::ChatProgress::Step{*c.label, ""};
    EXPECT_EQ(progress, expected);
  }
}

TEST(AgentProgressTest, TheBodyIsCutOutOfItsEnvelope) {
  // The answer may stop anywhere while it is still arriving, so half a marker must not be shown.
  // An unfinished begin marker leaves only the text before it. At the end of the body "<<<MR",
  // "<<<mrd" and even a single "<" are cut, while "a < b" stays whole. A marker in lower case is
  // treated as an unfinished tail only near the end: with one short word after it everything is
  // dropped, with 60 letters after it the whole text stays.
  const std::pair<std::string, std::string> cases[] = {
      {"<<<MRD:BEGIN:abc123", ""},
      {"앞말 <<<MRD:BEGIN:abc1", "앞말"},
      {"<<<MRD:BEGIN:abc>>>\n본문입니다.\n<<<MRD:END:abc>>>", "본문입니다."},
      {"<<<MRD:BEGIN:abc>>>본문 <<<MR", "본문"},
      {"<<<MRD:BEGIN:abc>>>본문 <<<mrd", "본문"},
      {"<<<MRD:BEGIN:abc>>>본문 <<<MRD:EN", "본문"},
      {"<<<MRD:BEGIN:abc>>>a < b", "a < b"},
      {"<<<MRD:BEGIN:abc>>>a <", "a"},
      {"본문<<<MRD:END 뒤에 더", "본문"},
      {"  표시 없는 답  \n", "표시 없는 답"},
      {"<<<mrd:begin:abc>>>" + std::string(60, 'x'), "<<<mrd:begin:abc>>>" + std::string(60, 'x')},
      {"<<<mrd:begin:abc>>>짧음", ""},
      {"<< 와 <<< 사이" + std::string(70, 'x'), "<< 와 <<< 사이" + std::string(70, 'x')},
      {"", ""},
  };
  for (const auto& [answer, body] : cases) EXPECT_EQ(extract_envelope_body(answer), body) << answer;
}

class PartialAnswerTest : public tools::test::AgentFixture {};

TEST_F(PartialAnswerTest, ThePartialAnswerHasTheNamesBackAndTheSteps) {
  tools::ToolContext context = general_context(true, true);
  auto masked = context.masking->mask_for_chat("박서연");
  ASSERT_TRUE(masked);
  // If masking left the name as it was, the check below would pass without any name having been
  // put back.
  ASSERT_NE(masked->text, "박서연");
  context.steps = {"웹 검색: 봉사활동"};
  // The text is a cut-off answer: a complete begin marker, the masked name and the start of an end
  // marker. Both markers have to go and the real name has to return in one pass.
  const ai::ChatProgress progress = unmask_partial_answer(
      "general", context, "<<<MRD:BEGIN:n1>>>" + masked->text + " 학생이 발표했습니다. <<<MR");
  ai::ChatProgress expected;
  expected.target_key = "general";
  expected.partial = "박서연 학생이 발표했습니다.";
  expected.steps = std::vector<std::string>{"웹 검색: 봉사활동"};
  EXPECT_EQ(progress, expected);

  context.steps.clear();
  // With no steps the field still holds a list, an empty one. Comparing with a vector would fail
  // if the optional were unset.
  EXPECT_EQ(unmask_partial_answer("general", context, "<<<MRD:BEGIN:n1").steps,
            std::vector<std::string>{});
}

TEST(ToolServerErrorTest, IsARetryableProcessFailure) {
  const ai::AiError error = tool_server_error("bind: Address already in use");
  // The message is the sentence for the teacher, while the system's own reason goes into the
  // detail unchanged. A port conflict can pass, so the error allows another try.
  EXPECT_EQ(error.code, ai::AiErrorCode::kProcessFailed);
  EXPECT_EQ(error.message, "자료를 직접 읽는 방식에 쓸 도구 서버를 열지 못했습니다.");
  EXPECT_EQ(error.detail, "bind: Address already in use");
  EXPECT_TRUE(error.retryable);
  EXPECT_EQ(error.action, std::nullopt);
}

TEST(MergeSourceDetailsTest, HostTitlesAndMissingSnippetsComeFromTheResults) {
  // Sources and results are paired by address, and the order of the sources is kept. The first
  // title merely repeats the host with its port, so the trimmed search title replaces it. For c.kr
  // the title is blank: the first matching result is blank too, so the title comes from the
  // second, while the source's own snippet stays. The d.kr entry has no result and keeps its host
  // as title, and the unmatched e.kr result adds no source.
  const Sources sources = {
      {"example.org:8443", "https://u@example.org:8443/a", std::nullopt},
      {"좋은 제목", "https://b.kr/", std::nullopt},
      {"  ", "https://c.kr/", "제 요약"},
      {"d.kr", "https://d.kr/", std::nullopt},
  };
  const Sources results = {
      {"  ", "https://c.kr/", "다른 요약"},
      {" 검색 제목 ", "https://u@example.org:8443/a", "요약 A"},
      {"B 제목", "https://b.kr/", "요약 B"},
      {"C 제목", "https://c.kr/", std::nullopt},
      {"다른 곳", "https://e.kr/", "요약 E"},
  };
  EXPECT_EQ(merge_source_details(sources, results),
            (Sources{{"검색 제목", "https://u@example.org:8443/a", "요약 A"},
                     {"좋은 제목", "https://b.kr/", "요약 B"},
                     {"C 제목", "https://c.kr/", "제 요약"},
                     {"d.kr", "https://d.kr/", std::nullopt}}));
}

}  // namespace
}  // namespace mireudam::chat
