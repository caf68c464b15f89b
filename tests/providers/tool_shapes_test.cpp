// The tool-calling bodies of both API styles against fixture bodies, the Gemini schema
// conversion, and the readers of replies with odd members.
#include "providers/http/tool_shapes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "providers/envelope.h"

namespace mireudam::ai {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// The second field must stay the same string that fixture_body passes to append_output_rules, or
// the sealed prompt in the expected bodies no longer matches. The system prompt can be replaced by
// an empty or absent one to test its omission.
RunRequest tool_prompt(std::optional<std::string> system_prompt = "너는 교사를 돕는다.") {
  return RunRequest{"반 자료를 보고 써 주세요.\n", "0f0f0f", std::move(system_prompt)};
}

// The fixture body with "$SEALED" standing for the sealed prompt, written compact.
std::string fixture_body(const std::string& name) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/ai/tool_requests/" + name);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Dumping the prompt as a JSON string adds the quotes and escapes its newline, so the result can
  // stand in the file as a complete value.
  const std::string sealed = json(append_output_rules(tool_prompt().prompt, "0f0f0f")).dump();
  // The nine characters replaced are the seven of $SEALED and its two quotes, since the new text
  // brings its own. A fixture must contain the marker: without it find returns npos and replace
  // throws.
  text.replace(text.find("\"$SEALED\""), 9, sealed);
  // Parsing and dumping again removes the fixture's layout and sorts its keys, as nlohmann::json
  // does for the built body too. The comparison therefore ignores spacing and key order but not
  // array order.
  return json::parse(text).dump();
}

// An absent id and an empty one are different inputs, and the history tests use both.
ToolCall call(std::string name, std::optional<std::string> id, json arguments = json::object()) {
  return ToolCall{std::move(name), std::move(id), std::move(arguments)};
}

// The first definition carries members beyond the usual ones; the second has nothing but a name,
// so the builders must cope without a description or schema.
std::vector<json> tool_definitions() {
  return {json::parse(R"({"name":"read_file","description":"파일을 읽는다","extra":1,
                          "inputSchema":{"type":"object","additionalProperties":false,
                          "properties":{"path":{"type":"string"}},"required":["path"]}})"),
          json::parse(R"({"name":"bare"})")};
}

TEST(ToolShapesTest, TheGeminiBodyReplaysTheHistoryAsWritten) {
  // An entry with a note but no turn and no results, placed before any call was made.
  AgentHistoryEntry noted;
  noted.note = ToolOutcome{"먼저 자료 목록을 보세요.", false};
  AgentHistoryEntry first;
  first.turn.tool_calls = {call("read_file", "c1", {{"path", "a"}})};
  // The raw turn holds a thought and its signature, which appear in none of the parsed fields set
  // here. Sending them back depends on replaying raw and not rebuilding the turn from its calls.
  first.turn.raw = json::parse(R"({"parts":[
      {"text":"생각","thought":true,"thoughtSignature":"sig-1"},
      {"functionCall":{"name":"read_file","args":{"path":"a"},"id":"c1"}}]})");
  first.results = {{"내용 A", false}};
  AgentHistoryEntry second;
  second.turn.tool_calls = {call("search", std::nullopt), call("write", "")};
  second.turn.raw = json::parse(R"({"role":"x","parts":[
      {"functionCall":{"name":"search","args":{"q":"b"}}},
      {"functionCall":{"name":"write","args":{},"id":""}}]})");
  // Three results for two calls: the last has no call to pair with, and the fixture fixes what
  // becomes of it. The calls themselves have an absent and an empty id.
  second.results = {{"찾지 못함", true}, {"완료", false}, {"짝 없는 결과", false}};
  second.note = ToolOutcome{"메모를 남겼습니다.", false};

  const json body =
      build_gemini_tool_request(tool_prompt(), tool_definitions(), {noted, first, second}, false);
  EXPECT_EQ(body.dump(), fixture_body("gemini_history.json"));

  // The closing request forbids calls with mode NONE but still writes the empty declaration list.
  // An empty system prompt is left out as if there were none.
  const json closing = build_gemini_tool_request(tool_prompt(""), {}, {}, true);
  EXPECT_EQ(closing["tools"].dump(), R"([{"functionDeclarations":[]}])");
  EXPECT_EQ(closing["toolConfig"].dump(), R"({"functionCallingConfig":{"mode":"NONE"}})");
  EXPECT_FALSE(closing.contains("systemInstruction"));
}

TEST(ToolShapesTest, TheOpenAiBodyEchoesAssistantMessagesAndNamesEachCall) {
  AgentHistoryEntry first;
  first.turn.tool_calls = {call("read_file", "call_1")};
  first.turn.raw = json::parse(R"({"role":"assistant","refusal":null,"reasoning":"먼저 읽는다",
      "reasoning_details":null,"tool_calls":[{"id":"call_1","type":"function",
      "function":{"name":"read_file","arguments":"{\"path\":\"a\"}"}}]})");
  first.results = {{"내용 A", false}};
  AgentHistoryEntry second;
  second.turn.tool_calls = {call("search", std::nullopt)};
  // This raw message has no role and its call has no id, unlike the first one, so the builder has
  // to complete what it sends back.
  second.turn.raw = json::parse(R"({"content":"중간 글","tool_calls":[{"type":"function",
      "function":{"name":"search","arguments":"{}"}}]})");
  second.results = {{"찾지 못함", true}};
  second.note = ToolOutcome{"메모를 남겼습니다.", false};

  const json body = build_openai_tool_request("vendor/m:free", tool_prompt(), tool_definitions(),
                                              {first, second}, true);
  EXPECT_EQ(body.dump(), fixture_body("openai_history.json"));

  // The counterpart of the closing request: no tool_choice is written, and without a system prompt
  // the user message is the only one.
  const json open = build_openai_tool_request("m", tool_prompt(std::nullopt), {}, {}, false);
  EXPECT_EQ(open["tools"].dump(), "[]");
  EXPECT_FALSE(open.contains("tool_choice"));
  EXPECT_EQ(open["messages"].size(), 1u);
}

TEST(ToolShapesTest, SchemasKeepOnlyWhatTheGeminiApiTakes) {
  const json schema = json::parse(R"({"$schema":"x","type":"object","additionalProperties":false,
      "description":"d","required":["a",3,"b"],
      "properties":{"a":{"type":"array","items":{"type":"array","items":{"type":"string",
        "pattern":"x","enum":["p"]}}},"flag":true},
      "minItems":1})");
  // Unsupported keys go at every depth, such as the pattern two levels of items down. Of the
  // required names, 3 is not a string and "b" is not among the properties, so only "a" stays. The
  // property given as plain true passes unchanged.
  EXPECT_EQ(to_gemini_schema(schema), json::parse(R"({"type":"object","description":"d",
      "required":["a"],"minItems":1,
      "properties":{"a":{"type":"array","items":{"type":"array","items":{"type":"string",
        "enum":["p"]}}},"flag":true}})"));
  // Properties of the wrong type become an empty object, which leaves no name for required to
  // refer to, so that key disappears as well.
  EXPECT_EQ(to_gemini_schema(json::parse(R"({"type":"object","properties":[1],"required":["a"]})")),
            json::parse(R"({"type":"object","properties":{}})"));
  EXPECT_EQ(to_gemini_schema(json::parse(R"({"type":"object","required":["a"]})")),
            json::parse(R"({"type":"object"})"));
  EXPECT_EQ(to_gemini_schema(nullptr), json(nullptr));
}

// The reader returns either a string, the reason for a refusal, or a turn. Having parts decides
// before the finish reason does: the RECITATION reply with text is a normal turn, while SAFETY
// without parts is a refusal and STOP without parts an empty turn.
TEST(ToolShapesTest, GeminiRepliesAreTurnsRefusalsOrMalformedCalls) {
  // `raw` says whether the turn keeps its original content. It holds even for a reply of thoughts
  // only, whose visible text is empty, and fails where the candidate has no content.
  struct Case {
    std::string name;
    std::string reply;
    std::optional<std::string> refusal;
    std::string text;
    std::size_t calls;
    bool raw;
    bool malformed;
  };
  const Case kCases[] = {
      {"thought only", R"({"candidates":[{"content":{"parts":[{"text":"속","thought":true}]},
         "finishReason":"STOP"}]})", std::nullopt, "", 0, true, false},
      {"blocked", R"({"promptFeedback":{"blockReason":"SAFETY"}})", "SAFETY", "", 0, false, false},
      {"no candidate", R"({"candidates":[]})", "NO_CANDIDATE", "", 0, false, false},
      {"no parts, safety", R"({"candidates":[{"finishReason":"SAFETY"}]})", "SAFETY", "", 0,
       false, false},
      {"no parts, stop", R"({"candidates":[{"finishReason":"STOP"}]})", std::nullopt, "", 0,
       false, false},
      {"text with odd finish", R"({"candidates":[{"content":{"parts":[{"text":"답"}]},
         "finishReason":"RECITATION"}]})", std::nullopt, "답", 0, true, false},
      {"malformed", R"({"candidates":[{"finishReason":"MALFORMED_FUNCTION_CALL"}]})",
       std::nullopt, "", 0, false, true},
      {"calls", R"({"candidates":[{"content":{"parts":[{"text":"가"},
         {"functionCall":{"name":"a","args":null}},{"functionCall":{"name":"b","args":"x"}}]}}]})",
       std::nullopt, "가", 2, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto read = read_gemini_tool_reply(json::parse(c.reply));
    if (c.refusal) {
      ASSERT_TRUE(std::holds_alternative<std::string>(read));
      EXPECT_EQ(std::get<std::string>(read), *c.refusal);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ModelTurn>(read));
    const ModelTurn& turn = std::get<ModelTurn>(read);
    EXPECT_EQ(turn.text, c.text);
    EXPECT_EQ(turn.tool_calls.size(), c.calls);
    EXPECT_EQ(!turn.raw.is_null(), c.raw);
    EXPECT_EQ(turn.malformed_call, c.malformed);
  }
  // Null arguments count as none and become an empty object. A string is an argument error even
  // when its text is "{}", because it is not parsed here. A missing id stays absent, whereas an
  // empty id is kept as empty.
  const ToolCall null_args = read_gemini_function_call(json::parse(R"({"functionCall":{"args":null}})"));
  EXPECT_EQ(std::get<json>(null_args.arguments), json::object());
  EXPECT_EQ(null_args.name, "");
  EXPECT_FALSE(null_args.id);
  const ToolCall text_args =
      read_gemini_function_call(json::parse(R"({"functionCall":{"id":"","args":"{}"}})"));
  EXPECT_EQ(std::get<std::string>(text_args.arguments), kArgumentNotObject);
  EXPECT_EQ(text_args.id, "");
}

TEST(ToolShapesTest, OpenAiRepliesGetIdsTypesAndArgumentsMadeSound) {
  int made = 0;
  // A counter makes the ids predictable, so the checks below can tell which calls were given one
  // and in what order.
  const CallIdMaker ids = [&made] { return "call_" + std::to_string(++made); };
  const json reply = json::parse(R"({"model":"served","choices":[{"message":{
      "content":[{"type":"text","text":"A"},{"type":"image_url"},{"text":"B"}],
      "tool_calls":[
        {"id":"  ","function":{"name":"blank id","arguments":""}},
        null,
        {"id":"k","type":"function","function":{"name":"spaces","arguments":"   "}},
        {"id":"k2","function":{"name":"array","arguments":"[1]"}},
        {"id":"k3","function":{"name":"number","arguments":5}},
        {"id":"k4","function":{"name":"object","arguments":{"q":"b"}}},
        {"id":"k5","function":{"name":"text","arguments":"{\"q\":1}"}},
        "a string", 7, [1]
      ]}}]})");
  auto turn = read_openai_tool_reply(reply, ids);
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->text, "AB");
  EXPECT_EQ(turn->model, "served");
  // Ten entries give seven calls: the null is kept as a call without a name, while the string, the
  // number and the array at the end are dropped.
  ASSERT_EQ(turn->tool_calls.size(), 7u);
  std::vector<std::string> errors;
  for (const ToolCall& c : turn->tool_calls) errors.push_back(c.has_argument_error() ? c.name : "");
  // Empty or blank argument text is no error, and both an object and its JSON text are accepted.
  // Only "[1]" and the bare 5 fail, since neither yields an object.
  EXPECT_THAT(errors, ElementsAre("", "", "", "array", "number", "", ""));
  // The id of two spaces counts as missing and gets call_1; the null entry, next in order, gets
  // call_2.
  EXPECT_EQ(turn->tool_calls[0].id, "call_1");
  EXPECT_EQ(turn->tool_calls[1].id, "call_2");
  EXPECT_EQ(std::get<json>(turn->tool_calls[5].arguments), json({{"q", "b"}}));
  EXPECT_EQ(std::get<json>(turn->tool_calls[6].arguments), json({{"q", 1}}));
  // The ids and types go back with the message; the reply itself is untouched.
  EXPECT_EQ(turn->raw["tool_calls"][0]["id"], "call_1");
  EXPECT_EQ(turn->raw["tool_calls"][0]["type"], "function");
  EXPECT_EQ(turn->raw["tool_calls"][1], json::parse(R"({"id":"call_2","type":"function"})"));
  EXPECT_EQ(reply["choices"][0]["message"]["tool_calls"][1], nullptr);

  // A reply without a choice to read gives no turn, whether the list is empty or an error object
  // came instead.
  EXPECT_FALSE(read_openai_tool_reply(json::parse(R"({"choices":[]})"), ids));
  EXPECT_FALSE(read_openai_tool_reply(json::parse(R"({"error":{"code":429}})"), ids));
}

TEST(ToolShapesTest, UnusableRepliesBecomeRetryableParseErrors) {
  // The second argument is the key, which must not reach the detail text: its occurrence in the
  // body is masked as ***.
  EXPECT_EQ(unreadable_reply_error("bad sk-1 body", "sk-1"),
            (AiError{AiErrorCode::kParseFailed, "AI 응답을 읽지 못했어요. 한 번 더 보내 주세요.",
                     "bad *** body", true, AiAction::kRetry}));
  EXPECT_EQ(refused_reply_error("SAFETY").detail, "finishReason SAFETY");
}

}  // namespace
}  // namespace mireudam::ai
