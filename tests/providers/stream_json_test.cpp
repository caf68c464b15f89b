// The readers of the tools' streamed JSON: which lines are taken at all, the Claude Code event of
// each shape, folding recorded transcripts into a turn's state, rate-limit windows and the Codex
// item labels.
#include "providers/internal/stream_json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "json/json_line_tape.h"
#include "util/clock.h"

namespace mireudam::ai {
namespace {

// One unmoved clock serves every parse, so values that depend on the time stay repeatable.
const util::FakeClock kClock;

// Binary mode keeps any carriage return in the line, since getline removes only the newline. Tests
// match lines by position, so the order and number of lines in a fixture are part of what they
// expect.
std::vector<std::string> transcript(const char* name) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/ai/streams/" + name, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << name;
  return lines;
}

// The state after every line, and what each line returned.
std::pair<ClaudeStreamState, std::vector<bool>> fold(const std::vector<std::string>& lines,
                                                     ClaudeStreamState state = {}) {
  std::vector<bool> shown;
  // The list gets one entry per line, in order, so a test can say exactly which line changed the
  // shown text.
  for (const std::string& line : lines) shown.push_back(apply_stream_event(state, line, kClock));
  return {std::move(state), shown};
}

// An empty optional means the line was not taken at all; ClaudeOther means it was a proper object
// that carries nothing of interest. The tests rely on this difference.
std::optional<ClaudeStreamEvent> claude(std::string_view line) {
  return parse_claude_stream_line(line, kClock);
}

// The order at the front of a line matters: spaces, then byte order marks, then the brace. Two
// marks after spaces pass, but a space after a mark does not. At the end, spaces and a carriage
// return are fine and any other text is not. An integer beyond 64 bits or 10000 nested arrays must
// not make a line unreadable.
TEST(StreamJsonTest, OnlyALineThatIsExactlyOneObjectIsTaken) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string line;
    bool taken;
  } const kCases[] = {
      {"spaces then two marks", "  " + bom + bom + R"({"type":"x"})", true},
      {"mark then space", bom + R"( {"type":"x"})", false},
      {"array", "[1]", false},
      {"event-stream prefix", R"(data: {"type":"result"})", false},
      {"trailing text", R"({"type":"result"} x)", false},
      {"torn", R"({"type":"res)", false},
      {"trailing spaces and CR", "{\"type\":\"x\"}  \r", true},
      {"30-digit integer", R"({"type":"result","num_turns":123456789012345678901234567890})", true},
      {"deep array", "{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(claude(c.line).has_value(), c.taken);
    // The Codex reader must take and refuse exactly the same lines as the Claude reader.
    EXPECT_EQ(parse_codex_item(c.line, "mrd").has_value(), c.taken);
  }
}

// Type names are compared exactly, so "Result" with a capital is Other. An object with an unknown
// or missing type is still an event, never a refusal; `{}` is the smallest such case.
TEST(StreamJsonTest, ClaudeEventOfEachShape) {
  using E = ClaudeStreamEvent;
  // A member of the wrong type reads as if it were missing, and the event itself survives. In the
  // tools list the 1 is skipped, leaving a and b; a text of 7 gives an empty delta; a duration of
  // 2.0, a turn count of -1 or one of 30 digits gives no value; and is_error must be the boolean
  // true, so the string "true" reads as false. Redacted thinking is folded into the ordinary
  // thinking kind.
  struct Case {
    const char* line;
    E event;
  } const kCases[] = {
      {"{}", ClaudeOther{}},
      {R"({"type":"system","subtype":"status"})", ClaudeOther{}},
      {R"({"type":"system","subtype":"init","tools":["a",1,"b"]})", ClaudeInit{{"a", "b"}, {}, ""}},
      {R"({"type":"stream_event"})", ClaudeOther{}},
      {R"({"type":"stream_event","event":{"type":"message_start"}})", ClaudeMessageStart{}},
      {R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"thinking"}}})",
       ClaudeBlockStart{{ContentBlockType::kThinking, ""}}},
      {R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"redacted_thinking"}}})",
       ClaudeBlockStart{{ContentBlockType::kThinking, ""}}},
      {R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"tool_use","name":"Read"}}})",
       ClaudeBlockStart{{ContentBlockType::kToolUse, "Read"}}},
      {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}})",
       ClaudeOther{}},
      {R"({"type":"stream_event","event":{"type":"message_delta"}})", ClaudeOther{}},
      {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":7}}})",
       ClaudeTextDelta{""}},
      {R"({"type":"result","num_turns":3,"duration_ms":2.0,"is_error":"true"})",
       ClaudeResultEvent{{3, std::nullopt, "", "", std::nullopt, false}}},
      {R"({"type":"result","num_turns":-1,"is_error":true,"result":"r","subtype":"s"})",
       ClaudeResultEvent{{std::nullopt, std::nullopt, "s", "r", std::nullopt, true}}},
      {R"({"type":"result","num_turns":123456789012345678901234567890})",
       ClaudeResultEvent{{std::nullopt, std::nullopt, "", "", std::nullopt, false}}},
      {R"({"type":"user","message":{"content":"text"}})", ClaudeToolResults{}},
      {R"({"type":"Result"})", ClaudeOther{}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const auto event = claude(c.line);
    // Stops here on a refused line, because the next line dereferences the optional.
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, c.event);
  }
}

TEST(StreamJsonTest, StreamedDeltasMakeTheText) {
  const auto [state, shown] = fold(transcript("claude_streamed.jsonl"));
  EXPECT_EQ(state.text, "AB");
  // Only the fourth and fifth lines change the shown text, which ends as AB. The closing lines
  // repeat the answer in the result but must not be reported as a change.
  EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true, true, false, false}));
  EXPECT_EQ(state.tools, (std::vector<std::string>{"mcp__mrd__read", "WebFetch"}));
  // A server entry whose name and status read as empty stays in the list instead of being dropped.
  EXPECT_EQ(state.mcp_servers, (std::vector<McpServerState>{{"mrd", "connected"}, {"", ""}}));
  EXPECT_EQ(state.blocks, (std::vector<ContentBlockKind>{{ContentBlockType::kText, ""}}));
  EXPECT_EQ(state.model, "claude-sonnet-5");
  ASSERT_TRUE(state.result);
  EXPECT_EQ(state.result->result, "AB");
  EXPECT_EQ(state.result->num_turns, 1u);
  EXPECT_EQ(state.result->model, "claude-sonnet-5");

  // A message start over shown text clears it; an empty delta changes nothing shown.
  ClaudeStreamState again = state;
  EXPECT_TRUE(apply_stream_event(again, R"({"type":"stream_event","event":{"type":"message_start"}})", kClock));
  EXPECT_EQ(again.text, "");
  // The same line a second time: the text is already empty, so the answer is false. The return
  // value reports a change of the shown text, not whether the event was understood.
  EXPECT_FALSE(apply_stream_event(again, R"({"type":"stream_event","event":{"type":"message_start"}})", kClock));
  EXPECT_FALSE(apply_stream_event(
      again, R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":""}}})",
      kClock));
  // An init without a model clears the model.
  EXPECT_FALSE(apply_stream_event(again, R"({"type":"system","subtype":"init"})", kClock));
  EXPECT_EQ(again.model, std::nullopt);
}

TEST(StreamJsonTest, WholeMessagesReplaceTheTextAndOnlyTheMainModelCounts) {
  const auto [state, shown] = fold(transcript("claude_whole_messages.jsonl"));
  // The second of the five lines sets the text; the lines after it must neither replace it nor
  // report a change.
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(state.text, "첫 답");
  EXPECT_EQ(state.tool_uses, (std::vector<std::string>{"Read"}));
  // The sub-agent's model (a string parent_tool_use_id) and a model not of Claude never count.
  EXPECT_EQ(state.model, "claude-haiku-5");
  ASSERT_TRUE(state.result);
  // The model in the result is kept apart from the model of the stream: it stays empty here
  // although state.model is set.
  EXPECT_EQ(state.result->model, std::nullopt);
}

TEST(StreamJsonTest, WebFetchesAndSearchLinksBecomeSources) {
  const auto [state, shown] = fold(transcript("claude_web_fetch.jsonl"));
  // The two kinds of source fill different fields: the first has an excerpt and an empty title,
  // the second a title and no excerpt.
  EXPECT_EQ(state.sources, (std::vector<WebSource>{{"", "https://example.org/a", "a b c"},
                                                   {"T", "https://example.org/t", std::nullopt}}));
  // The failed fetch stays pending.
  EXPECT_EQ(state.pending_fetches, (std::vector<WebFetchCall>{{"t2", "https://example.org/b"}}));
  // Each use is listed, so the same tool called twice appears twice.
  EXPECT_EQ(state.tool_uses, (std::vector<std::string>{"WebFetch", "WebFetch"}));

  // Parsed alone, the line yields only the id, the text with its trailing newline and the error
  // flag. A fetch's address is not part of it, which is why the state keeps pending fetches by id
  // until their results arrive.
  const auto results = claude(transcript("claude_web_fetch.jsonl")[4]);
  ASSERT_TRUE(results);
  EXPECT_EQ(std::get<ClaudeToolResults>(*results).results,
            (std::vector<ToolResult>{{"s2", "part\n", false}}));
}

// The missing result is what tells a broken-off run from a finished one; the text received so far
// is kept.
TEST(StreamJsonTest, ARunCutOffHasNoResult) {
  const auto [state, shown] = fold(transcript("claude_cut_off.jsonl"));
  EXPECT_EQ(state.text, "half");
  EXPECT_EQ(state.result, std::nullopt);
}

TEST(StreamJsonTest, RateLimitWindows) {
  const auto lines = transcript("claude_rate_limit.jsonl");
  const auto event = claude(lines[0]);
  ASSERT_TRUE(event);
  const ProviderUsage& usage = std::get<ClaudeRateLimit>(*event).usage;
  // Window lengths are in minutes: 300 is five hours and 10080 is seven days. A window of unknown
  // length is kept without one, a share above 100 is not capped, and a reset time at the epoch
  // counts as a real time, not as an absent one.
  EXPECT_EQ(usage.windows, (std::vector<UsageWindow>{{300, 12, std::nullopt},
                                                     {10080, 50, "1970-01-01T00:00:00.000Z"},
                                                     {std::nullopt, 150, std::nullopt}}));
  EXPECT_EQ(usage.checked_at, "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(usage.credits, std::nullopt);

  // A utilization of 0.456 is 45.6 percent and becomes 46. The reset time of 1e15 gives no value,
  // but the window itself must survive without it.
  const auto far = claude(
      R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{"five_hour":{"utilization":0.456,"resetsAt":1e15}}}})");
  ASSERT_TRUE(far);
  EXPECT_EQ(std::get<ClaudeRateLimit>(*far).usage.windows,
            (std::vector<UsageWindow>{{300, 46, std::nullopt}}));

  // A line without a usable window is Other and keeps the earlier usage.
  EXPECT_EQ(claude(lines[1]), ClaudeStreamEvent(ClaudeOther{}));
  const auto [state, shown] = fold(lines);
  ASSERT_TRUE(state.usage);
  EXPECT_EQ(state.usage->windows.size(), 3u);
}

TEST(StreamJsonTest, CodexItems) {
  // Entry i belongs to line i of the transcript. The elements are optionals like the parser's
  // return value, so a line that is not taken at all differs from CodexOther and fails the
  // comparison.
  const std::vector<std::optional<CodexEvent>> expected{
      CodexOther{},
      CodexStatus{"명령 실행"},
      CodexStatus{"명령 실행"},
      CodexOther{},
      CodexAgentText{"답입니다"},
      CodexOther{},
      CodexStatus{"다른 도구 서버(other)"},
      CodexStatus{"앱이 모르는 도구(new_browser_thing)"},
      CodexOther{},
      CodexError{"작은 오류"},
      CodexError{"limit"},
      CodexTurnCompleted{},
  };
  const auto lines = transcript("codex_exec.jsonl");
  // Ends the test on a length mismatch, before the loop could index past the end of the expected
  // list.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(parse_codex_item(lines[i], "mrd"), expected[i]);
  }
  // A completed item with no item object is Other, not a refusal. The search below gets its label
  // as soon as it starts, without waiting for completion.
  EXPECT_EQ(parse_codex_item(R"({"type":"item.completed"})", "mrd"), CodexEvent(CodexOther{}));
  EXPECT_EQ(parse_codex_item(R"({"type":"item.started","item":{"type":"web_search"}})", "mrd"),
            CodexEvent(CodexStatus{"웹 검색"}));
}

// Recorded from Codex 0.177.3 offline: a notice of a deprecated setting, the tries again and the
// fall-back to another transport go on as progress; only the real failure is the run's error.
TEST(StreamJsonTest, CodexNoticesAreNoErrors) {
  // Both reconnect lines give the same fixed label. The last two lines carry the same failure text
  // and each gives an error. The apostrophe is U+2019 spelled as its UTF-8 bytes; the hex escape
  // ends at the r, which is not a hex digit.
  const std::vector<std::optional<CodexEvent>> expected{
      CodexOther{},
      CodexOther{},
      CodexOther{},
      CodexStatus{"AI 서비스에 다시 연결하는 중"},
      CodexStatus{"AI 서비스에 다시 연결하는 중"},
      CodexError{"We\xE2\x80\x99re currently experiencing high demand, which may cause temporary errors."},
      CodexError{"We\xE2\x80\x99re currently experiencing high demand, which may cause temporary errors."},
  };
  const auto lines = transcript("codex_offline.jsonl");
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(parse_codex_item(lines[i], "mrd"), expected[i]);
  }
}

// The frequent lines are read by a quick tape of their own, every other line by the general
// parser; both readings must give the same event for every line. `quick` says whether the tape
// itself reads the line (else it declines and the general parser decides), so that the tape's own
// decoding is what the cases compare.
TEST(StreamJsonTest, QuickReadingAgreesWithTheGeneralParser) {
  // The text goes between the quotes unescaped, so each case controls the raw bytes of the JSON
  // string, including broken escapes and control characters.
  const auto delta = [](std::string_view text) {
    return R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":")" +
           std::string(text) + R"("}}})";
  };
  // The content is pasted as a raw JSON value, so a case can supply an array, an object or
  // something malformed. The 70-level case is valid JSON that the tape still declines: its nesting
  // limit is its own, and the general parser takes far deeper lines.
  const auto assistant = [](std::string_view content) {
    return R"({"type":"assistant","message":{"model":"claude-sonnet-5","content":)" + std::string(content) + "}}";
  };
  const auto user = [](std::string_view content) {
    return R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":)" +
           std::string(content) + "}]}}";
  };
  // The refused byte cases are C3 28 (no continuation byte), C0 AF (overlong form), ED A0 80 (an
  // encoded surrogate), F4 90 80 80 (above U+10FFFF) and ED 95 (cut short). The case with a zero
  // byte is built from a std::string, because a plain C string would end there and hide the x
  // behind it.
  struct Case {
    std::string line;
    bool quick;
  } const kCases[] = {
      // Escapes, decoded as the general parser decodes them.
      {delta(R"(a\"b\\c\/d\b\f\n\r\t)"), true},
      {delta(R"(\u00e9\u00E9\uD55C\ud83d\ude00\u0000)"), true},
      {delta("한국어 문장과 😀"), true},
      {R"({"t\u0079pe":"stream_event","event":{"type":"message_start"}})", true},
      // Escapes and bytes the general parser refuses: the tape declines them too.
      {delta(R"(\ud83d)"), false},
      {delta(R"(\ud83dx)"), false},
      {delta(R"(\ud83d\u0041)"), false},
      {delta(R"(\ude00)"), false},
      {delta(R"(\u12g4)"), false},
      {delta(R"(\x)"), false},
      {delta("\xC3\x28"), false},
      {delta("\xC0\xAF"), false},
      {delta("\xED\xA0\x80"), false},
      {delta("\xF4\x90\x80\x80"), false},
      {delta("\xED\x95"), false},
      {delta("a\x01z"), false},
      {delta("tab\there"), false},
      // A repeated key: the later one holds.
      {R"({"type":"user","type":"stream_event","event":{"type":"message_start"}})", true},
      {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a","text":"b"}}})",
       true},
      // Numbers: exponents and very long ones go to the general parser (1E400 overflows there).
      {R"({"type":"stream_event","index":-0.50,"event":{"type":"message_start","n":0}})", true},
      {R"({"type":"stream_event","index":123456789012345678901234567890,"event":{"type":"message_start"}})", true},
      {R"({"type":"stream_event","index":1e5,"event":{"type":"message_start"}})", false},
      {R"({"type":"stream_event","index":1E400,"event":{"type":"message_start"}})", false},
      {R"({"type":"stream_event","index":)" + std::string(400, '9') + R"(,"event":{"type":"message_start"}})", false},
      {R"({"type":"stream_event","index":01,"event":{"type":"message_start"}})", false},
      {R"({"type":"stream_event","index":1.,"event":{"type":"message_start"}})", false},
      {R"({"type":"stream_event","index":-,"event":{"type":"message_start"}})", false},
      // Literals, white space between tokens, nesting.
      {"{ \"type\" :\t\"stream_event\" ,\n\"event\" : { \"type\" : \"message_start\" , \"x\" : [ true , false , null , [ ] , { } ] } }", true},
      {R"({"type":"stream_event","event":{"type":"message_start","x":tru}})", false},
      {R"({"type":"stream_event","event":{"type":"message_start","x":nul}})", false},
      {R"({"type":"stream_event","event":{"type":"message_start","x":[1,]}})", false},
      {R"({"type":"stream_event","event":{"type":"message_start",}})", false},
      {assistant("[" + std::string(70, '[') + std::string(70, ']') + "]"), false},
      {assistant(std::string(10000, '[') + std::string(10000, ']')), false},
      // Text after the object.
      {R"({"type":"stream_event","event":{"type":"message_start"}} x)", false},
      {R"({"type":"stream_event","event":{"type":"message_start"}}})", false},
      {std::string(R"({"type":"stream_event","event":{"type":"message_start"}})") + '\0' + "x", false},
      // Members of the wrong type or missing.
      {R"({"type":1,"event":{"type":"message_start"}})", true},
      {R"({"type":"stream_event","event":["message_start"]})", true},
      {R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"tool_use","name":["x"]}}})",
       true},
      {assistant(R"([{"type":"text","text":"a"},"b",7,{"type":"text","text":{"x":1}},{"type":"tool_use","name":"WebFetch","id":3,"input":{"url":"u"}}])"),
       true},
      {assistant(R"({"type":"text","text":"a"})"), true},
      {R"({"type":"assistant","parent_tool_use_id":null,"message":{"model":"claude-x","content":[]}})", true},
      {R"({"type":"assistant","parent_tool_use_id":"p","message":{"model":"claude-sonnet-5"}})", true},
      {R"({"type":"assistant","parent_tool_use_id":false,"message":{"model":"claude-sonnet-5"}})", true},
      {R"({"type":"assistant","message":{"model":7}})", true},
      {R"({"type":"assistant"})", true},
      {user(R"([1,{"text":"a"},"x",{"type":"text","text":"b"}])"), true},
      {user(R"({"text":"a"})"), true},
      {R"({"type":"user","message":{"content":[{"type":"tool_result","is_error":"true","content":"c"},{"type":"tool_result","is_error":true,"tool_use_id":5}]}})",
       true},
      {R"({"type":"user","message":{"content":"text"}})", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // A fresh tape for each line keeps anything from an earlier line out of the reading. False
    // means only that the tape declines: the line with index 1e5 is valid JSON and still becomes
    // an event through the general parser.
    EXPECT_EQ(JsonLineTape().parse(c.line), c.quick);
    // Optionals are compared, so for a torn line agreement means that both readings refuse it.
    EXPECT_EQ(claude(c.line), detail::parse_claude_stream_line_general(c.line, kClock));
  }
  // For the recorded lines only agreement is checked, not which of the two readers handled them.
  for (const char* name : {"claude_cut_off.jsonl", "claude_rate_limit.jsonl", "claude_streamed.jsonl",
                           "claude_web_fetch.jsonl", "claude_whole_messages.jsonl"}) {
    for (const std::string& line : transcript(name)) {
      SCOPED_TRACE(line);
      EXPECT_EQ(claude(line), detail::parse_claude_stream_line_general(line, kClock));
    }
  }
}

// Only names that begin with "claude-" take part: the bare "claude" and the gpt model leave no
// result, however large their counts. On the 5 to 5 tie claude-b-1 wins although it is written
// first; nlohmann::json keeps keys sorted, so it is the later one in key order. A fractional count
// of 2.5 does not beat 0.
TEST(StreamJsonTest, ResultModelIsTheBusiestClaudeModel) {
  struct Case {
    const char* usage;
    std::optional<std::string> model;
  } const kCases[] = {
      {R"({"claude-b-1":{"outputTokens":5},"claude-a-1":{"outputTokens":5}})", "claude-b-1"},
      {R"({"claude-a-1":{"outputTokens":2.5},"claude-b-1":{"outputTokens":0}})", "claude-b-1"},
      {R"({"claude-a-1":{"outputTokens":3},"claude-b-1":{"outputTokens":2.0}})", "claude-a-1"},
      {R"({"gpt-x-large":{"outputTokens":100},"claude":{"outputTokens":9}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.usage);
    // Each case gives only the value of modelUsage; the wrapper supplies the surrounding object
    // that the function expects.
    const auto object = nlohmann::json::parse(std::string(R"({"modelUsage":)") + c.usage + "}");
    EXPECT_EQ(pick_result_model(object), c.model);
  }
}

}  // namespace
}  // namespace mireudam::ai
