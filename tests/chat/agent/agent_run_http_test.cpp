// The HTTP road of the agent run: the tool loop of an OpenAI-compatible or Gemini key against the
// loopback fake servers, its calls run by the same executor over the turn's context; the run's
// time limit reaches the loop; Gemini is offered action items it accepts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "agent_run_fixture.h"
#include "chat/agent/http_tool_host.h"
#include "storage/record_store.h"

namespace mireudam::chat::agent::test {
namespace {

using ai::AiErrorCode;
using nlohmann::json;
using storage::ProviderId;
using testing::FakeRoute;
using namespace std::chrono_literals;

// The markers stay in the expected text. The tests compare the outcome's answer with this whole
// string, so the run hands back its answer with the markers still around it.
const std::string kAnswer = "<<<MRD:BEGIN:a1b2c3>>>\n학생A의 행동특성 칸에 썼어요.\n<<<MRD:END:a1b2c3>>>";

// A served reply that asks for one tool call. The arguments are dumped into a string first,
// because the OpenAI format carries them as JSON text inside the JSON, not as a nested object.
std::string openai_calls(const std::string& name, const json& arguments) {
  const json call = {{"id", "call-" + name},
                     {"type", "function"},
                     {"function", {{"name", name}, {"arguments", arguments.dump()}}}};
  // The brace depth matters: the outer pair after "choices" makes an array of one element, the
  // next an object. Dropping a pair would change the shape without a compile error.
  return json{{"model", "served-model"},
              {"choices",
               {{{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", {call}}}}}}}}
      .dump();
}

// Whether a schema holds an object without properties anywhere.
bool has_bare_object(const json& schema) {
  // Walks the schema depth first and stops at the first hit. {"type":"object"} counts as bare,
  // while {"type":"object","properties":{}} does not, since just the presence of the key is
  // tested.
  if (schema.is_object()) {
    const auto type = schema.find("type");
    // The is_string test keeps a property that happens to be called "type", whose value is itself
    // a schema, from being read as a type name. Both spellings of the object type are matched.
    if (type != schema.end() && type->is_string() && (*type == "object" || *type == "OBJECT") &&
        !schema.contains("properties")) {
      return true;
    }
    for (const auto& [key, value] : schema.items()) {
      if (has_bare_object(value)) return true;
    }
  } else if (schema.is_array()) {
    for (const json& value : schema) {
      if (has_bare_object(value)) return true;
    }
  }
  return false;
}

// The actions items of `tool` in a request's tool list (OpenAI "parameters" or Gemini).
json action_items(const json& declarations, const std::string& tool, const char* schema_key) {
  for (const json& declaration : declarations) {
    // OpenAI wraps each declaration in "function", Gemini lists it flat; after this line both are
    // read the same way.
    const json& named = declaration.contains("function") ? declaration.at("function") : declaration;
    if (named.value("name", "") != tool) continue;
    return named.at(schema_key).at("properties").at("actions").at("items");
  }
  // A missing tool gives null, so the caller's comparison or its next at() fails the test instead
  // of passing unnoticed.
  return nullptr;
}

class AgentRunHttpTest : public AgentRunFixture {
 protected:
  // Gemini's refusal of a function declaration with an object schema without properties.
  void refuse_bare_objects(std::vector<testing::FakeAnswer> answers) {
    // The counter is shared because the handler's captures are const and the handler may be
    // copied; the pointer lets each request advance the same count.
    auto count = std::make_shared<std::size_t>(0);
    gemini_.respond(FakeRoute::kGenerate, [answers, count](const testing::RecordedRequest& r) {
      const json body = json::parse(r.body);
      if (has_bare_object(body.value("tools", json::array()))) {
        return testing::reply(400, R"({"error":{"code":400,"message":"properties: should be non-empty for OBJECT type","status":"INVALID_ARGUMENT"}})");
      }
      // Accepted requests take the answers in order and the last one repeats: with two answers the
      // indexes go 0, 1, 1. A refused request does not use one up. The list must hold at least one
      // answer, since size() - 1 would wrap on an empty one.
      return answers[std::min((*count)++, answers.size() - 1)];
    });
  }
};

TEST_F(AgentRunHttpTest, TheOpenAiLoopWritesThroughTheSameExecutor) {
  put_behavior_note();
  // Three model turns in order: read a file, write the draft, then answer in plain text, which
  // ends the loop.
  openai_.answer_each(
      FakeRoute::kGenerate,
      {testing::reply(200, openai_calls("read_file", {{"file", "자료1"}})),
       testing::reply(200, openai_calls("write_draft", {{"section", "behavior"},
                                                        {"text", "과학 탐구 발표에서 실험 설계를 맡아 "
                                                                 "성실히 참여함."}})),
       testing::reply(200, testing::openai_answer_body(kAnswer, "served-model"))});
  build_runtime();
  tools::ToolContext context = student_context("S1");
  AgentRunParams request = params(ProviderId::kOpenaiCompat);
  request.model = "m";
  auto outcome = run(request, context);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->answer, kAnswer);
  // The request asked for "m", so this shows that the reported model is the one named in the
  // server's reply.
  EXPECT_EQ(outcome->model, std::optional<std::string>("served-model"));
  EXPECT_TRUE(outcome->warnings.empty());
  ASSERT_EQ(context.wrote.size(), 1u);
  EXPECT_EQ(context.wrote[0].section_key, "behavior");
  EXPECT_EQ(context.tool_log.size(), 2u);
  // The OpenAI request keeps the catalogue's bytes.
  std::vector<testing::RecordedRequest> generated;
  for (auto& recorded : openai_.requests()) {
    if (recorded.route == FakeRoute::kGenerate) generated.push_back(recorded);
  }
  // One request for each tool call plus the one that got the final answer.
  ASSERT_EQ(generated.size(), 3u);
  const json first = json::parse(generated.front().body);
  EXPECT_EQ(action_items(first.at("tools"), "edit_sheet", "parameters"), json({{"type", "object"}}));
  // The later requests carry the tool results back to the model, so this also covers names that a
  // tool's output might have brought in.
  for (const auto& recorded : openai_.requests()) {
    EXPECT_TRUE(tools::test::agent_names_in(recorded.body).empty());
  }
}

TEST_F(AgentRunHttpTest, GeminiGetsActionItemsItAccepts) {
  refuse_bare_objects({testing::reply(200, testing::gemini_answer_body(kAnswer))});
  build_runtime();
  {
    SCOPED_TRACE("with the addition");
    tools::ToolContext context = student_context("S1");
    auto outcome = run(params(ProviderId::kGeminiApi), context);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->answer, kAnswer);
    const json body = json::parse(gemini_.requests().back().body);
    const json declarations = body.at("tools").at(0).at("functionDeclarations");
    // Reaching "do" already proves that the items have properties; without them at() would throw.
    for (const char* tool : {"edit_sheet", "edit_doc"}) {
      const json items = action_items(declarations, tool, "parameters");
      EXPECT_EQ(items.at("properties").at("do").at("type"), "string") << tool;
    }
  }
  {
    SCOPED_TRACE("the catalogue as it is");
    tools::ToolContext context = student_context("S1");
    // With false the host leaves out the addition, so the bare action objects reach the fake and
    // it answers 400. This proves that the first block passes because of the addition and not
    // because the fake is lenient.
    HttpToolHost host(context, table_, false);
    ai::ToolTurnInput input;
    input.kind = ProviderId::kGeminiApi;
    input.prompt = params(ProviderId::kGeminiApi).request;
    input.host = &host;
    input.time_limit = 30s;
    // The input takes a raw pointer to the provider, so this local has to keep it alive until the
    // turn has returned.
    auto provider = params(ProviderId::kGeminiApi).runtime->provider_as<ai::HttpProvider>(
        ProviderId::kGeminiApi);
    ASSERT_NE(provider, nullptr);
    input.provider = provider.get();
    auto refused = ai::run_tool_turn_http(std::move(input));
    ASSERT_FALSE(refused);
  }
}

TEST_F(AgentRunHttpTest, TheRunsTimeLimitReachesTheLoop) {
  openai_.answer(FakeRoute::kGenerate,
                 testing::reply(200, testing::openai_answer_body(kAnswer)).held_for(3s));
  build_runtime();
  tools::ToolContext context = student_context("S1");
  AgentRunParams request = params(ProviderId::kOpenaiCompat);
  request.time_limit = 1s;
  const auto started = std::chrono::steady_clock::now();
  auto outcome = run(request, context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, AiErrorCode::kTimeout);
  // The reply is held for three seconds, so ending sooner shows that the wait itself was cut at
  // the one-second limit, not that the time was checked after the reply came.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

}  // namespace
}  // namespace mireudam::chat::agent::test
