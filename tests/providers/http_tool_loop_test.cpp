// The agent's tool loop against the loopback fakes: exchanges and progress, the closing
// exchange, too many calls, the 429 wait and its hints, the tool refusal and the tool table.
#include "providers/http/internal/tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "base/log_capture.h"
#include "http_fixture.h"
#include "support/roster_leak_check.h"
#include "text/utf8.h"

namespace mireudam::ai::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using testing::ApiPersona;
using testing::FakeAiServer;
using testing::FakeRoute;
using testing::reply;

// Records what the loop asks of the agent's side; outcomes echo the call.
class FakeToolHost final : public ToolHost {
 public:
  std::vector<json> tool_definitions() override {
    return {json{{"name", "read_file"}, {"description", "파일"}, {"inputSchema", {{"type", "object"}}}}};
  }
  // The call is recorded before a failure is chosen, so calls also holds the ones that fail.
  // fail_tool wins over outcome_chars; with neither set the outcome names the tool, which lets a
  // test find it again in the next request.
  Result<ToolOutcome, AiError> run_tool(const std::string& name, const json& arguments) override {
    calls.push_back(name + " " + arguments.dump());
    if (fail_tool) return fail(plain_ai_error(AiErrorCode::kUnknown, "도구 실패"));
    if (outcome_chars > 0) {
      std::string text;
      for (std::size_t i = 0; i < outcome_chars; ++i) text += "가";
      return ToolOutcome{text, false};
    }
    return ToolOutcome{"결과:" + name, false};
  }
  // Calls that the loop turns down end up here instead of in run_tool(). The message goes back as
  // an outcome with its flag set to true, so the run can continue.
  Result<ToolOutcome, AiError> error_result(const std::string& name,
                                            const std::string& message) override {
    refused.push_back(name + ": " + message);
    return ToolOutcome{message, true};
  }
  std::optional<ChatProgress> progress_label(const std::string&, const std::string& name) override {
    ChatProgress label;
    label.step = ChatProgress::Step{"도구 " + name, ""};
    return label;
  }
  ChatProgress partial_answer(const std::string&, const std::string& text) override {
    ChatProgress partial;
    partial.partial = text;
    partial.steps = std::vector<std::string>{};
    return partial;
  }
  // Counted before the failure, so a refused masking shows in maskings too. The prefix lets a test
  // recognise masked text in a request body.
  Result<std::string, AiError> mask_for_chat(const std::string& text) override {
    ++maskings;
    if (fail_masking) return fail(plain_ai_error(AiErrorCode::kDeidFailed, "빈 입력"));
    return "[가림]" + text;
  }

  std::size_t outcome_chars = 0;
  bool fail_tool = false;
  bool fail_masking = false;
  int maskings = 0;
  std::vector<std::string> calls;
  std::vector<std::string> refused;
};

// Stands in for the real waiter so that delays of several seconds cost no time: wait() only notes
// the delay and returns at once.
class RecordingWaiter final : public RetryWaiter {
 public:
  // True means the delay ran out and the loop may resend; false means the wait was stopped, which
  // ends the run as cancelled.
  bool wait(std::chrono::seconds delay, std::stop_token) const override {
    std::lock_guard lock(mu_);
    waits_.push_back(delay.count());
    return !cancel_;
  }
  std::vector<long> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }
  bool cancel_ = false;

 private:
  mutable std::mutex mu_;
  mutable std::vector<long> waits_;
};

// Builds a chat completion whose message calls the given tools. Ids are numbered from id0 anew in
// each reply, and the arguments stay JSON text inside the JSON, so {"path":"a"} travels as a
// string.
std::string openai_calls(std::vector<std::pair<std::string, std::string>> calls,
                         std::string text = "") {
  json tool_calls = json::array();
  int i = 0;
  for (auto& [name, arguments] : calls) {
    tool_calls.push_back({{"id", "id" + std::to_string(i++)},
                          {"type", "function"},
                          {"function", {{"name", name}, {"arguments", arguments}}}});
  }
  return json{{"model", "served"},
              {"choices", {{{"message", {{"role", "assistant"}, {"content", text},
                                         {"tool_calls", tool_calls}}}}}}}
      .dump();
}

// Flattens a report into one line so that a whole run can be compared as a list. The first of
// model, step and partial that is set wins; a ? would mean that none was.
std::string progress_text(const ChatProgress& p) {
  if (p.model) return "model " + *p.model;
  if (p.step) return "step " + p.step->now;
  if (p.partial) return "partial " + *p.partial;
  return "?";
}

class HttpToolLoopTest : public HttpProviderFixture {
 protected:
  HttpToolLoopTest() {
    store_key(ProviderId::kOpenaiCompat, "sk-or-test");
    store_key(ProviderId::kGeminiApi, "AIza-test");
  }

  // Replies chosen by the request's position; the last one repeats.
  void script(FakeAiServer& server, std::vector<testing::FakeAnswer> answers) {
    // Shared by pointer because the lambda may be copied, and copies must advance the same count.
    // Each script() call makes a new count, so positions start from zero again on a server that
    // has already been used.
    auto count = std::make_shared<std::size_t>(0);
    server.respond(FakeRoute::kGenerate, [answers, count](const testing::RecordedRequest&) {
      // With three answers, requests 0, 1 and 2 get their own and request 3 gives min(3, 2) = 2,
      // the last again. The list must not be empty, as size() - 1 would wrap around.
      const std::size_t at = std::min((*count)++, answers.size() - 1);
      return answers[at];
    });
  }

  // Runs one whole turn with the recording host and waiter. host_, waiter_ and progress_ are not
  // cleared between runs, so a test with several runs has to allow for what earlier ones left. A
  // model of nullopt passes no override.
  Result<AgentRunResult, AiError> run(const HttpProvider& provider, ProviderId kind,
                                      std::optional<std::string> model = "m",
                                      std::optional<std::string> base_url = std::nullopt) {
    ToolTurnInput input;
    input.kind = kind;
    input.prompt = sample_request("반 자료를 읽고 써 주세요.");
    input.host = &host_;
    input.model_override = std::move(model);
    input.base_url_override = std::move(base_url);
    input.time_limit = 10s;
    input.job_key = "job-1";
    input.progress = [this](const ChatProgress& p) {
      EXPECT_EQ(p.target_key, "job-1");
      progress_.push_back(progress_text(p));
    };
    input.provider = &provider;
    input.waiter = &waiter_;
    return run_tool_turn_http(std::move(input));
  }

  FakeAiServer openai_{ApiPersona::kOpenAi};
  FakeAiServer gemini_{ApiPersona::kGemini};
  FakeToolHost host_;
  RecordingWaiter waiter_;
  std::vector<std::string> progress_;
};

TEST_F(HttpToolLoopTest, CallsRunInOrderAndTheirOutcomesGoBack) {
  script(openai_, {reply(200, openai_calls({{"read_file", R"({"path":"a"})"}})),
                   reply(200, openai_calls({{"search", R"({"q":"b"})"}}, "찾는 중")),
                   reply(200, testing::openai_answer_body("최종 답", "last-model"))});
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  // Tool support is entered by hand so that the loop does not read the model list first, which
  // would add a request to the three counted below.
  provider->record_tool_support("m", true);
  auto result = run(*provider, ProviderId::kOpenaiCompat);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->text, "최종 답");
  EXPECT_EQ(result->model, "last-model");
  EXPECT_TRUE(result->refused.empty());
  EXPECT_THAT(host_.calls, ElementsAre(R"(read_file {"path":"a"})", R"(search {"q":"b"})"));
  // The text of a reply is reported before its calls when there is some, and again after them even
  // when empty. That is why the first round shows one partial with nothing in it and the second
  // shows 찾는 중 twice.
  EXPECT_THAT(progress_, ElementsAre("model m", "step 도구 read_file", "partial ",
                                     "step OpenRouter에 결과 보내는 중", "partial 찾는 중",
                                     "step 도구 search", "partial 찾는 중",
                                     "step OpenRouter에 결과 보내는 중", "partial 최종 답"));
  // The second request carries the history: the assistant's turn with its call, then the outcome
  // bound to it by the same id, id0.
  const auto requests = openai_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const json second = json::parse(requests[1].body);
  EXPECT_EQ(second["messages"][1]["role"], "assistant");
  EXPECT_EQ(second["messages"][1]["tool_calls"][0]["id"], "id0");
  EXPECT_EQ(second["messages"][2], (json{{"role", "tool"}, {"tool_call_id", "id0"},
                                         {"content", "결과:read_file"}}));
}

// The only scripted reply calls a tool each time, so the loop has to end the run itself. Ten
// rounds run a tool; the eleventh request forbids tools, the call in its reply is not run and its
// text becomes the answer.
TEST_F(HttpToolLoopTest, TheEleventhExchangeSwitchesToolsOffAndEndsTheRun) {
  script(openai_, {reply(200, openai_calls({{"read_file", "{}"}}, "계속"))});
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  provider->record_tool_support("m", true);
  // A base-URL override off OpenRouter's host names the server plainly.
  auto result = run(*provider, ProviderId::kOpenaiCompat, "m", "http://127.0.0.1:" +
               openai_.origin().substr(openai_.origin().rfind(':') + 1) + "/v1");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->text, "계속");
  const auto requests = openai_.requests();
  ASSERT_EQ(requests.size(), 11u);
  EXPECT_FALSE(json::parse(requests[9].body).contains("tool_choice"));
  EXPECT_EQ(json::parse(requests[10].body)["tool_choice"], "none");
  EXPECT_EQ(host_.calls.size(), 10u);
  EXPECT_EQ(std::count(progress_.begin(), progress_.end(), "step AI 서버에 결과 보내는 중"), 10);
}

// Twelve calls in one reply: t0 to t7 are within the limit, but t1 has an array for arguments and
// is refused, leaving seven that run. t8 to t11 are refused for being too many, so refusals come
// to five.
TEST_F(HttpToolLoopTest, OnlyTheFirstEightCallsOfAReplyRun) {
  std::vector<std::pair<std::string, std::string>> twelve;
  for (int i = 0; i < 12; ++i) twelve.emplace_back("t" + std::to_string(i), "{}");
  twelve[1].second = "[1]";
  script(gemini_, {reply(200, [&] {
                     json parts = json::array();
                     for (const auto& [name, arguments] : twelve) {
                       parts.push_back({{"functionCall",
                                         {{"name", name}, {"args", json::parse(arguments)}}}});
                     }
                     return json{{"candidates", {{{"content", {{"role", "model"}, {"parts", parts}}}}}}}
                         .dump();
                   }()),
                   reply(200, testing::gemini_answer_body("끝"))});
  auto provider = provider_for(ProviderId::kGeminiApi, gemini_);
  auto result = run(*provider, ProviderId::kGeminiApi, std::nullopt);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(host_.calls.size(), 7u);  // t1 had bad arguments
  ASSERT_EQ(host_.refused.size(), 5u);
  EXPECT_EQ(host_.refused[0], "t1: " + std::string(kArgumentNotObject));
  EXPECT_THAT(host_.refused[1], ::testing::StartsWith("t8: 한 번에 도구를 너무 많이 불렀어요."));
  EXPECT_EQ(std::count(progress_.begin(), progress_.end(), "step 도구 t1"), 1);
  EXPECT_EQ(std::count(progress_.begin(), progress_.end(), "step 도구 t8"), 0);
  EXPECT_EQ(std::count(progress_.begin(), progress_.end(), "step Gemini에 결과 보내는 중"), 1);
  const json second = json::parse(gemini_.requests()[1].body);
  // Each of the twelve calls gets an answer in the one turn, whether it ran or was refused.
  EXPECT_EQ(second["contents"].back()["parts"].size(), 12u);
}

TEST_F(HttpToolLoopTest, ARateLimitIsWaitedOutOnceWhenItsDelayIsShort) {
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  provider->record_tool_support("m", true);
  struct Case {
    std::string name;
    std::vector<testing::FakeAnswer> answers;
    std::vector<long> waits;
    std::optional<std::string> message_end;  // none: the run succeeds
    std::size_t requests;
  };
  const auto answer = reply(200, testing::openai_answer_body("답"));
  // Short delays are waited out and the request is sent again once. A delay of 0 becomes a wait of
  // 1, while 30 is too long and goes straight into the message. In the body case the header is a
  // date, so the 7.5s of the body counts and is cut to 7. A 429 found only inside a reply with
  // status 200 is not retried.
  const Case kCases[] = {
      {"one second", {reply(429, "").with_header("Retry-After", "1"), answer}, {1}, std::nullopt, 2},
      {"twice", {reply(429, "").with_header("Retry-After", "1")}, {1},
       " (1초쯤 뒤에 다시 해 보세요.)", 2},
      {"too long", {reply(429, "").with_header("Retry-After", "30")}, {}, " (30초쯤 뒤에 다시 해 보세요.)", 1},
      {"zero", {reply(429, "").with_header("Retry-After", "0"), answer}, {1}, std::nullopt, 2},
      {"body delay", {reply(429, R"({"error":{"details":[{"retryDelay": "7.5s"}]}})")
                          .with_header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
                      answer},
       {7}, std::nullopt, 2},
      {"error object 429", {reply(200, R"({"error":{"code":429}})")}, {},
       "잠시 뒤 다시 시도하거나 다른 모델을 고르세요.", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Server and waiter are shared by the cases, so each case is judged by what it adds to these
    // counts.
    const std::size_t before = openai_.request_count();
    const std::size_t waits_before = waiter_.waits().size();
    script(openai_, c.answers);
    auto result = run(*provider, ProviderId::kOpenaiCompat);
    EXPECT_EQ(openai_.request_count() - before, c.requests);
    const auto waits = waiter_.waits();
    EXPECT_EQ(std::vector<long>(waits.begin() + static_cast<long>(waits_before), waits.end()),
              c.waits);
    if (!c.message_end) {
      ASSERT_TRUE(result) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, AiErrorCode::kRateLimited);
    EXPECT_TRUE(result.error().message.ends_with(*c.message_end)) << result.error().message;
  }
  const auto requests = openai_.requests();
  EXPECT_EQ(requests[0].body, requests[1].body);  // the resend is the same body

  // An error object whose code is not a number counts as a network fault, with 502 put in the
  // detail although the reply itself had status 200.
  script(openai_, {reply(200, R"({"error":{"code":"x"}})")});
  auto odd = run(*provider, ProviderId::kOpenaiCompat);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().code, AiErrorCode::kNetwork);
  EXPECT_THAT(*odd.error().detail, ::testing::StartsWith("HTTP 502: "));

  // A stopped wait must not be followed by a resend: the second scripted reply stays unused and
  // one request is counted.
  waiter_.cancel_ = true;
  const std::size_t before = openai_.request_count();
  script(openai_, {reply(429, "").with_header("Retry-After", "2"), reply(200, "{}")});
  auto cancelled = run(*provider, ProviderId::kOpenaiCompat);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, AiErrorCode::kCancelled);
  EXPECT_EQ(openai_.request_count() - before, 1u);
}

TEST_F(HttpToolLoopTest, AModelWithoutToolsIsRefusedAndRemembered) {
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  // An entry for another model makes the table non-empty while m stays unknown, so the run goes
  // ahead and learns from the 404 that m takes no tools.
  provider->record_tool_support("other", true);
  script(openai_, {reply(404, R"({"error":{"message":"No endpoints found that support tool use"}})")});
  auto refused = run(*provider, ProviderId::kOpenaiCompat);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. 지금 모델(m)은 도구를 쓰지 못해요.");
  EXPECT_THAT(*refused.error().detail, ::testing::StartsWith("HTTP 404: "));
  EXPECT_EQ(provider->takes_tools("m"), false);
  const std::size_t before = openai_.request_count();
  EXPECT_FALSE(run(*provider, ProviderId::kOpenaiCompat));
  EXPECT_EQ(openai_.request_count(), before);

  // An empty table: the list is read first, and a model listed without tools is refused.
  auto fresh = provider_for(ProviderId::kOpenaiCompat, openai_);
  // The entry for m lists its parameters without tools, which is enough to refuse it. The last
  // request is the one for the list, so no exchange followed.
  openai_.answer(FakeRoute::kModels,
                 reply(200, R"({"data":[{"id":"m","supported_parameters":["temperature"]}]})"));
  auto listed = run(*fresh, ProviderId::kOpenaiCompat);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, refused.error().message);
  EXPECT_EQ(openai_.requests().back().route, FakeRoute::kModels);

  // A list that cannot be read is logged and the run goes on.
  auto unlisted = provider_for(ProviderId::kOpenaiCompat, openai_);
  openai_.answer(FakeRoute::kModels, reply(500, "down"));
  script(openai_, {reply(200, testing::openai_answer_body("답"))});
  log::ScopedCapture capture;
  EXPECT_TRUE(run(*unlisted, ProviderId::kOpenaiCompat));
  EXPECT_TRUE(capture.contains("작업 모드: 모델 목록을 읽지 못했습니다: "));

  // No key: nothing is read and exchange 0 fails.
  ASSERT_TRUE(secrets_.remove("openai-compat"));
  auto keyless = provider_for(ProviderId::kOpenaiCompat, openai_);
  const std::size_t before_keyless = openai_.request_count();
  auto no_key = run(*keyless, ProviderId::kOpenaiCompat);
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().code, AiErrorCode::kNoApiKey);
  EXPECT_EQ(openai_.request_count(), before_keyless);

  // Other providers cannot run this loop.
  ToolTurnInput input;
  // No provider or waiter is given: the refusal depends on the kind alone. Its text starts like
  // the one for a model without tools but goes on differently.
  input.kind = ProviderId::kClaudeCli;
  input.host = &host_;
  EXPECT_THAT(run_tool_turn_http(std::move(input)).error().message,
              ::testing::StartsWith("이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. 이 방식"));
}

// Every outcome is 50,000 characters. After four, the two oldest have been replaced and the two
// newest are whole, so 100,000 characters of outcomes are kept while 150,000 are too many. The
// placeholder is masked once and used for both.
TEST_F(HttpToolLoopTest, LongOutcomesAreShortenedOldestFirstWithOneMaskedPlaceholder) {
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  provider->record_tool_support("m", true);
  host_.outcome_chars = 50'000;
  script(openai_, {reply(200, openai_calls({{"a", "{}"}})), reply(200, openai_calls({{"b", "{}"}})),
                   reply(200, openai_calls({{"c", "{}"}})), reply(200, openai_calls({{"d", "{}"}})),
                   reply(200, testing::openai_answer_body("끝"))});
  ASSERT_TRUE(run(*provider, ProviderId::kOpenaiCompat));
  EXPECT_EQ(host_.maskings, 1);
  const json last = json::parse(openai_.requests().back().body);
  std::vector<std::size_t> sizes;
  for (const json& message : last["messages"]) {
    if (message["role"] == "tool") sizes.push_back(text::count_chars(message["content"].get<std::string>()));
  }
  const std::size_t placeholder = text::count_chars(
      "[가림](앞에서 받은 결과가 길어 줄였어요. 다시 필요하면 도구를 다시 부르세요.)");
  EXPECT_THAT(sizes, ElementsAre(placeholder, placeholder, 50'000, 50'000));

  // Three long outcomes are already enough to need the placeholder. When it cannot be masked, the
  // run ends with the masking error.
  host_.fail_masking = true;
  script(openai_, {reply(200, openai_calls({{"a", "{}"}})), reply(200, openai_calls({{"b", "{}"}})),
                   reply(200, openai_calls({{"c", "{}"}})), reply(200, testing::openai_answer_body("끝"))});
  auto failed = run(*provider, ProviderId::kOpenaiCompat);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, AiErrorCode::kDeidFailed);
}

TEST_F(HttpToolLoopTest, MalformedCallsHostErrorsAndTheTimeLimitEndOrSteerTheRun) {
  auto gemini = provider_for(ProviderId::kGeminiApi, gemini_);
  // Here the finish reason alone reports a call that could not be formed. The loop hands the host
  // a made-up name for it and goes on to another exchange, where the model answers.
  script(gemini_, {reply(200, R"({"candidates":[{"finishReason":"MALFORMED_FUNCTION_CALL"}]})"),
                   reply(200, testing::gemini_answer_body("다시 답"))});
  auto steered = run(*gemini, ProviderId::kGeminiApi, std::nullopt);
  ASSERT_TRUE(steered) << steered.error().message;
  EXPECT_EQ(steered->text, "다시 답");
  ASSERT_EQ(host_.refused.size(), 1u);
  EXPECT_THAT(host_.refused[0], ::testing::StartsWith("(읽지 못한 호출): 직전 도구 호출을 읽지 못했습니다."));

  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  provider->record_tool_support("m", true);
  // An error from the host itself ends the run with its own message; unlike a refused call it is
  // not sent back to the model, so the count stays at 1.
  host_.fail_tool = true;
  script(openai_, {reply(200, openai_calls({{"a", "{}"}}))});
  auto failed = run(*provider, ProviderId::kOpenaiCompat);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "도구 실패");
  EXPECT_EQ(openai_.request_count(), 1u);

  script(openai_, {reply(200, testing::openai_answer_body("늦음")).held_for(5s)});
  ToolTurnInput input;
  input.kind = ProviderId::kOpenaiCompat;
  input.prompt = sample_request();
  input.host = &host_;
  input.model_override = "m";
  input.time_limit = 1s;
  input.provider = provider.get();
  input.waiter = &waiter_;
  // The reply is held for 5 s and the limit is 1 s; finishing under 1.5 s shows that a pending
  // request is cut off and not waited for.
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = run_tool_turn_http(std::move(input));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().code, AiErrorCode::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(HttpToolLoopTest, NothingOfTheRosterReachesTheServiceDuringARun) {
  const testing::RosterFixture& roster = testing::roster_fixture();
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  provider->record_tool_support("m", true);
  script(openai_, {reply(200, openai_calls({{"read_file", "{}"}})),
                   reply(200, testing::openai_answer_body("끝"))});
  log::ScopedCapture capture;
  ToolTurnInput input;
  input.kind = ProviderId::kOpenaiCompat;
  input.prompt = sample_request(roster.masked(roster.text), roster.masked(roster.system_text));
  input.host = &host_;
  input.model_override = "m";
  input.provider = provider.get();
  input.waiter = &waiter_;
  ASSERT_TRUE(run_tool_turn_http(std::move(input)));
  // Joins the path, body and headers of each request with the captured log lines, because a name
  // in the log counts as a leak here just like one sent to the server.
  std::string sent;
  for (const auto& request : openai_.requests()) {
    sent += request.path + "\n" + request.body + "\n";
    for (const auto& [name, value] : request.headers) sent += name + ": " + value + "\n";
  }
  for (const std::string& line : capture.lines()) sent += line + "\n";
  EXPECT_THAT(testing::roster_names_in(sent), ::testing::IsEmpty());
  // Shows that the check can find names at all: the unmasked text does contain some, so the empty
  // result above means something.
  EXPECT_THAT(testing::roster_names_in(roster.text), ::testing::Not(::testing::IsEmpty()));
}

// Spaces and a plus sign are tolerated in the header. A header number too large to hold falls back
// to the body, where blanks around the colon are allowed and 2.9s is cut to 2. With neither usable
// there is no delay.
TEST(RetryDelayTest, TheHeaderWinsThenTheBodysRetryDelay) {
  EXPECT_EQ(retry_delay_seconds(" +12 ", ""), 12u);
  EXPECT_EQ(retry_delay_seconds("99999999999999999999999", R"("retryDelay":"3s")"), 3u);
  EXPECT_EQ(retry_delay_seconds(std::nullopt, R"("retryDelay" : "2.9s")"), 2u);
  EXPECT_EQ(retry_delay_seconds("soon", "none"), std::nullopt);
  EXPECT_TRUE(real_retry_waiter().wait(1s, {}));  // one real wait
  // A stop requested before the wait begins already makes it report false.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(real_retry_waiter().wait(5s, stop.get_token()));
}

}  // namespace
}  // namespace mireudam::ai::test
