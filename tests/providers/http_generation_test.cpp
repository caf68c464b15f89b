// The HTTP providers' one-shot run against loopback fakes of both APIs: the request as sent, the
// reading of answers, the failure table, time-outs and cancellation, the key and model choice,
// and that nothing of the roster reaches the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/log_capture.h"
#include "base/version.h"
#include "http_fixture.h"
#include "providers/envelope.h"
#include "providers/http/internal/account.h"
#include "support/roster_leak_check.h"

namespace mireudam::ai::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::ApiPersona;
using testing::FakeAiServer;
using testing::FakeRoute;
using testing::reply;
using Clock = std::chrono::steady_clock;

// Produces the JSON literal of a text, quotes included, so that an expected body can be written as
// one string. dump() escapes line breaks as \n but leaves Korean letters as plain UTF-8, since it
// escapes non-ASCII only when asked to.
std::string json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// Holds one loopback server for each API, with a key stored and a good answer ready for both. A
// test changes only what it is about. Answers and recorded requests stay on the servers for the
// whole test, so a later step sees what an earlier one left there.
class HttpGenerationTest : public HttpProviderFixture {
 protected:
  HttpGenerationTest() {
    store_key(ProviderId::kOpenaiCompat, "sk-or-test");
    store_key(ProviderId::kGeminiApi, "AIza-test");
    openai_.answer(FakeRoute::kGenerate, reply(200, testing::openai_answer_body("답변")));
    gemini_.answer(FakeRoute::kGenerate, reply(200, testing::gemini_answer_body("답변")));
  }

  // Asks the fixture for a provider at each call. A test that needs something to survive from one
  // call to the next, such as the model list read by a status pass, has to hold one provider
  // itself.
  Result<RunOutput, AiError> run_openai(const RunRequest& request, const RunOptions& options) {
    return provider_for(ProviderId::kOpenaiCompat, openai_)->run(request, options, {});
  }
  Result<RunOutput, AiError> run_gemini(const RunRequest& request, const RunOptions& options) {
    return provider_for(ProviderId::kGeminiApi, gemini_)->run(request, options, {});
  }

  FakeAiServer openai_{ApiPersona::kOpenAi};
  FakeAiServer gemini_{ApiPersona::kGemini};
};

// Pins the request down to its bytes. The prompt's trailing white space goes before the output
// rules are added, and the system text travels as its own message ahead of the user's.
TEST_F(HttpGenerationTest, TheOpenAiRequestIsExactlyTheSortedCompactBodyWithItsHeaders) {
  const RunRequest request = sample_request("문장을 다듬어 주세요. \n\t", "너는 교사를 돕는다.");
  RunOptions options = options_with("vendor/model-1:free");
  // Spaces around the address and slashes at its end must both go. Were one slash left, the
  // recorded path would not be exactly /v1/chat/completions, which is checked below.
  options.base_url = "  " + openai_.base_url() + "///  ";
  // The default points nowhere: the option is what is used.
  auto output = provider_at(ProviderId::kOpenaiCompat, "https://127.0.0.1:1/v1")
                    ->run(request, options, {});
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->text, "답변");
  EXPECT_EQ(output->model, "served-model");

  const auto requests = openai_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const testing::RecordedRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  // The tag a1b2c3 must be the one the provider puts into its own request, because this text is
  // compared with the body as sent. The two checks that follow show where the rules begin and that
  // the end marker closes the prompt.
  const std::string sealed = append_output_rules("문장을 다듬어 주세요.", "a1b2c3");
  EXPECT_THAT(sealed, StartsWith("문장을 다듬어 주세요.\n\n### 출력 규칙"));
  EXPECT_TRUE(sealed.ends_with("<<<MRD:END:a1b2c3>>>"));
  // Compared as text and not as parsed JSON, so the member order, any added space and any extra
  // member count. The order is alphabetical: "content" before "role", "messages" before "model".
  EXPECT_EQ(sent.body, R"({"messages":[{"content":)" + json_text("너는 교사를 돕는다.") +
                           R"(,"role":"system"},{"content":)" + json_text(sealed) +
                           R"(,"role":"user"}],"model":"vendor/model-1:free"})");
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-or-test");
  EXPECT_EQ(sent.header("X-Title"), "Mireudam");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("User-Agent"), std::string("Mireudam/") + kVersion);

  // An empty system prompt sends the user message alone.
  ASSERT_TRUE(run_openai(sample_request("글", ""), options_with("m")));
  // The server keeps every request of the test, so back() is the one just sent and not the first.
  const auto body = nlohmann::json::parse(openai_.requests().back().body);
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
}

// Three runs differ in the model choice: none, one already carrying "models/", and one full of
// characters that mean something in a URL. The requests are read together afterwards, in the order
// in which they were sent.
TEST_F(HttpGenerationTest, TheGeminiRequestNamesTheModelInItsPathOnly) {
  ASSERT_TRUE(run_gemini(sample_request("글", "시스템 지시"), options_with()));
  ASSERT_TRUE(run_gemini(sample_request("글"), options_with("models/x")));
  ASSERT_TRUE(run_gemini(sample_request("글"), options_with("a/b?alt=sse#c d")));
  const auto requests = gemini_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/v1beta/models/gemini-flash-latest:generateContent");
  // The path already has its own "models/" segment, so the prefix in "models/x" is dropped first;
  // otherwise it would appear twice.
  EXPECT_EQ(requests[1].path, "/v1beta/models/x:generateContent");
  // An id cannot add path segments or a query to a keyed request.
  EXPECT_EQ(requests[2].path, "/v1beta/models/a%2Fb%3Falt%3Dsse%23c%20d:generateContent");
  // The "?" of the id was sent as %3F, so "alt=sse" stayed inside the path and the query is empty.
  EXPECT_EQ(requests[2].query, "");
  EXPECT_EQ(requests[0].header("x-goog-api-key"), "AIza-test");
  EXPECT_EQ(requests[0].header("Authorization"), "");

  const auto with_system = nlohmann::json::parse(requests[0].body);
  // The nested braces matter: a list of name and value pairs becomes a JSON object, and one more
  // pair of braces around it makes an array. "contents" and "parts" are therefore arrays of one
  // object each, while "systemInstruction" is an object.
  EXPECT_EQ(with_system, (nlohmann::json{
                             {"contents",
                              {{{"parts", {{{"text", append_output_rules("글", "a1b2c3")}}}},
                                {"role", "user"}}}},
                             {"systemInstruction", {{"parts", {{{"text", "시스템 지시"}}}}}}}));
  const auto without_system = nlohmann::json::parse(requests[1].body);
  EXPECT_FALSE(without_system.contains("systemInstruction"));
  EXPECT_FALSE(without_system.contains("model"));
}

// Calls send_http_generation directly, below run(), because picture mode and the model asked for
// are plain arguments there. With the model fixed to "asked", a case shows at once whether the
// name came from the answer or from the request.
TEST_F(HttpGenerationTest, AnswersAreReadByTheirStyle) {
  struct Case {
    std::string name;
    ApiPersona persona;
    std::string body;
    // In picture mode an answer without text can be a success. It takes a normal finish: STOP with
    // no parts gives an empty text, while SAFETY with no parts still fails.
    bool picture_mode;
    std::optional<std::string> text;  // none: PARSE_FAILED
    std::optional<std::string> model;
  };
  // Text pieces are joined without a separator, and pieces of another type are skipped: "A", a
  // picture, "B" and an "other" piece give "AB". A model that is missing or not a string falls
  // back to "asked", but an empty string is kept as it came. Text keeps its outer spaces, yet text
  // made only of white space counts as none. A Gemini answer stopped by MAX_TOKENS still delivers
  // what it has.
  const Case kCases[] = {
      {"array content", ApiPersona::kOpenAi,
       R"({"model":"m1","choices":[{"message":{"content":[{"type":"text","text":"A"},)"
       R"({"type":"image_url"},{"text":"B"},{"type":"other","text":"C"}]}}]})",
       false, "AB", "m1"},
      {"no model member", ApiPersona::kOpenAi, R"({"choices":[{"message":{"content":"글"}}]})",
       false, "글", "asked"},
      {"empty model", ApiPersona::kOpenAi,
       R"({"model":"","choices":[{"message":{"content":"글"}}]})", false, "글", ""},
      {"model not a text", ApiPersona::kOpenAi,
       R"({"model":7,"choices":[{"message":{"content":" 글 "}}]})", false, " 글 ", "asked"},
      {"blank text", ApiPersona::kOpenAi, R"({"choices":[{"message":{"content":" \n"}}]})",
       false, std::nullopt, std::nullopt},
      {"no parts, STOP", ApiPersona::kGemini,
       R"({"candidates":[{"content":{},"finishReason":"STOP"}]})", false, std::nullopt,
       std::nullopt},
      {"no parts, STOP, picture", ApiPersona::kGemini,
       R"({"candidates":[{"content":{},"finishReason":"STOP"}]})", true, "", "asked"},
      {"no parts, SAFETY, picture", ApiPersona::kGemini,
       R"({"candidates":[{"finishReason":"SAFETY"}]})", true, std::nullopt, std::nullopt},
      {"gemini parts", ApiPersona::kGemini,
       R"({"modelVersion":"g-2","candidates":[{"content":{"parts":[{"text":"가"},{"x":1},)"
       R"({"text":"나"}]},"finishReason":"MAX_TOKENS"}]})",
       false, "가나", "g-2"},
      {"not JSON", ApiPersona::kOpenAi, "{", false, std::nullopt, std::nullopt},
      {"not UTF-8", ApiPersona::kOpenAi, "{\"choices\":[{\"message\":{\"content\":\"\xff\"}}]}",
       false, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool gemini = c.persona == ApiPersona::kGemini;
    FakeAiServer& server = gemini ? gemini_ : openai_;
    server.answer(FakeRoute::kGenerate, reply(200, c.body));
    auto provider = provider_for(gemini ? ProviderId::kGeminiApi : ProviderId::kOpenaiCompat,
                                 server);
    // The function takes the complete address, so the test adds the part that run() would add: the
    // model's path for Gemini, the fixed chat path for the other style.
    const std::string url =
        server.base_url() + (gemini ? "/models/asked:generateContent" : "/chat/completions");
    auto output = send_http_generation(*provider, "asked", url, gemini ? "AIza-test" : "sk-or-test",
                                       "{}", options_with(), {}, c.picture_mode);
    // Broken JSON, invalid UTF-8 and a readable answer without text all end in the same error. It
    // is marked retryable.
    if (!c.text) {
      ASSERT_FALSE(output);
      EXPECT_EQ(output.error().code, AiErrorCode::kParseFailed);
      EXPECT_EQ(output.error().message, "AI 응답에서 글을 찾지 못했습니다.");
      EXPECT_TRUE(output.error().retryable);
      continue;
    }
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->text, *c.text);
    // Both sides are compared with the expected optional, so an empty model name from the server
    // and a missing one remain different results.
    EXPECT_EQ(output->model, c.model);
  }
}

// Runs every failure through run(), so the status table, the error text and the suggested action
// are checked together. The blocks after the loop look at how the body of a failed answer is shown
// in the detail.
TEST_F(HttpGenerationTest, FailedAnswersMapToTheirErrorsAndNeverShowTheKey) {
  // Each of the 400 syllables takes three bytes in UTF-8, 1200 bytes in all. That is past the
  // limit of 300 whether characters or bytes are counted, and the length that remains tells which
  // of the two it was.
  std::string long_korean;
  for (int i = 0; i < 400; ++i) long_korean += "가";
  struct Case {
    std::string name;
    ApiPersona persona;
    testing::FakeAnswer answer;
    AiErrorCode code;
    std::string message;
    // Only the beginning is compared. An empty value also accepts an error without any detail, as
    // the connection failures may have none.
    std::string detail_start;
  };
  const std::string network = "AI 서버와 통신하지 못했습니다. 잠시 뒤 다시 시도하세요.";
  // The status alone does not decide. A 400 from Gemini becomes a key error through the words in
  // its body, and 408 is a time-out while 404 and 500 are network errors. A 200 that breaks off in
  // the middle is a connection failure and not a parse failure, unlike the complete but unreadable
  // "{".
  const Case kCases[] = {
      {"401", ApiPersona::kOpenAi, reply(401, R"({"error":"no"})"), AiErrorCode::kInvalidApiKey,
       "API 키가 올바르지 않거나 권한이 없습니다. 키를 다시 확인해 저장하세요.", "HTTP 401: "},
      {"gemini key pattern", ApiPersona::kGemini,
       reply(400, R"({"error":{"message":"API key not valid. Please pass a valid API key."}})"),
       AiErrorCode::kInvalidApiKey, "API 키가 올바르지 않거나 권한이 없습니다. 키를 다시 확인해 저장하세요.",
       "HTTP 400: "},
      {"429", ApiPersona::kOpenAi, reply(429, "slow down"), AiErrorCode::kRateLimited,
       "무료 사용 한도(분당·하루 요청 수)를 넘었습니다. 잠시 뒤 다시 시도하거나 다른 모델을 고르세요.",
       "HTTP 429: slow down"},
      {"408 by table", ApiPersona::kOpenAi, reply(408, ""), AiErrorCode::kTimeout,
       "서버 응답이 너무 오래 걸립니다.", "HTTP 408: "},
      {"404", ApiPersona::kOpenAi, reply(404, "nope"), AiErrorCode::kNetwork, network,
       "HTTP 404: nope"},
      {"500", ApiPersona::kGemini, reply(500, "boom"), AiErrorCode::kNetwork, network,
       "HTTP 500: boom"},
      {"200 not JSON", ApiPersona::kOpenAi, reply(200, "{"), AiErrorCode::kParseFailed,
       "AI 응답에서 글을 찾지 못했습니다.", "{"},
      {"cut off", ApiPersona::kOpenAi,
       reply(200, R"({"choices":[{"message")").cut_off_at(500), AiErrorCode::kNetwork,
       "AI 서버에 연결하지 못했습니다. 인터넷 연결을 확인하세요.", ""},
      {"closed unanswered", ApiPersona::kGemini, testing::closed_connection(),
       AiErrorCode::kNetwork, "AI 서버에 연결하지 못했습니다. 인터넷 연결을 확인하세요.", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeAiServer& server = c.persona == ApiPersona::kGemini ? gemini_ : openai_;
    // The cases share two servers whose counts keep growing, so the check for a hidden retry
    // compares with the count taken just before the run.
    const std::size_t before = server.request_count();
    server.answer(FakeRoute::kGenerate, c.answer);
    auto output = c.persona == ApiPersona::kGemini ? run_gemini(sample_request(), options_with())
                                                   : run_openai(sample_request(), options_with("m"));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().code, c.code);
    EXPECT_EQ(output.error().message, c.message);
    EXPECT_THAT(output.error().detail.value_or(""), StartsWith(c.detail_start));
    EXPECT_EQ(server.request_count(), before + 1) << "no retry by itself";
    const bool key_error = c.code == AiErrorCode::kInvalidApiKey;
    // The key error is the one failure in the table that trying again cannot cure, so it is not
    // retryable and sends the user to the key entry.
    EXPECT_EQ(output.error().retryable, !key_error);
    EXPECT_EQ(output.error().action, key_error ? AiAction::kEnterKey : AiAction::kRetry);
  }

  // A body repeating the key shows "***"; a long Korean body is cut by characters.
  openai_.answer(FakeRoute::kGenerate, reply(500, "bad key sk-or-test here " + long_korean));
  auto masked = run_openai(sample_request(), options_with("m"));
  ASSERT_FALSE(masked);
  // The "HTTP 500: " prefix is removed first because the limit of 300 applies to the body alone.
  const std::string body_part = masked.error().detail->substr(std::string("HTTP 500: ").size());
  // "bad key *** here " has 17 characters, which leaves 283 syllables, or 849 bytes. The key is
  // replaced before the cut: with the ten letters of the real key the beginning would have 24
  // characters, and only 276 syllables would fit.
  EXPECT_EQ(body_part, "bad key *** here " + long_korean.substr(0, (300 - 17) * 3));

  // Bytes that are not UTF-8 are shown as U+FFFD.
  openai_.answer(FakeRoute::kGenerate, reply(502, "a\xff\xfe" "b"));
  // The literal sent is split before "b" because a hex escape takes every hex digit that follows
  // it, so "\xfeb" would be read as one escape. Two bad bytes give two replacement characters.
  auto lossy = run_openai(sample_request(), options_with("m"));
  ASSERT_FALSE(lossy);
  EXPECT_EQ(lossy.error().detail, "HTTP 502: a\uFFFD\uFFFDb");
}

// The 302 is reported like any other failed answer, with its status and body in the detail.
// Following it would repeat the prompt, and possibly the key, to an address chosen by the answer.
TEST_F(HttpGenerationTest, ARedirectIsAnErrorAndTheSecondServerSeesNothing) {
  FakeAiServer elsewhere(ApiPersona::kOpenAi);
  openai_.answer(FakeRoute::kGenerate,
                 reply(302, "moved").with_header("Location", elsewhere.base_url() + "/chat/completions"));
  auto output = run_openai(sample_request(), options_with("m"));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().code, AiErrorCode::kNetwork);
  EXPECT_EQ(output.error().detail, "HTTP 302: moved");
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST_F(HttpGenerationTest, TransportFailuresAreNetworkErrors) {
  // Nobody listens on this port, so connecting fails at once and the test needs no wait for a
  // time-out.
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/v1";
  auto refused = provider_at(ProviderId::kOpenaiCompat, closed)
                     ->run(sample_request(), options_with("m"), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, AiErrorCode::kNetwork);
  EXPECT_EQ(refused.error().message, "AI 서버에 연결하지 못했습니다. 인터넷 연결을 확인하세요.");

  // A key that would split a header is never sent, and is shown only as "***".
  const std::string_view kBadKeys[] = {"sk\r\nX-Evil: 1", "sk\ninjected",
                                        std::string_view("sk\0x", 4)};
  // The third key is given with its length of 4, because a view made from the bare literal would
  // end at the zero byte and hold only "sk". Each turn stores the next key over the one before.
  for (std::string_view bad : kBadKeys) {
    store_key(ProviderId::kOpenaiCompat, bad);
    auto output = run_openai(sample_request(), options_with("m"));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().code, AiErrorCode::kNetwork);
    // All the keys begin with "sk", so searching for these two letters also finds a key shown only
    // in part.
    EXPECT_EQ(output.error().detail->find("sk"), std::string::npos);
  }
  // The refused run above went to another port, so zero here covers all three bad keys.
  EXPECT_EQ(openai_.request_count(), 0u);
}

// Both halves use an answer held back for 5 s. The upper bounds on the elapsed time therefore show
// that the call itself gave up and did not wait for the server.
TEST_F(HttpGenerationTest, TheTimeOutAndAStopRequestEndTheCallPromptly) {
  openai_.answer(FakeRoute::kGenerate,
                 reply(200, testing::openai_answer_body("늦은 답")).held_for(5s));
  auto start = Clock::now();
  auto timed_out = run_openai(sample_request(), options_with("m", 1s));
  ASSERT_FALSE(timed_out);
  // The whole error is compared, which also fixes that a time-out carries no detail, may be
  // retried and offers the retry action.
  EXPECT_EQ(timed_out.error(),
            (AiError{AiErrorCode::kTimeout, "AI 응답을 기다리는 시간이 지났습니다. 다시 시도하세요.",
                     std::nullopt, true, AiAction::kRetry}));
  EXPECT_LT(Clock::now() - start, 1500ms);

  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  std::stop_source stop;
  // run() blocks this thread, so the stop has to come from another one. It arrives about 200 ms
  // after the start, which leaves roughly 300 ms of the 500 ms bound for the call to react.
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  start = Clock::now();
  auto cancelled = provider->run(sample_request(), options_with("m"), stop.get_token());
  const auto took = Clock::now() - start;
  // The join must come before the ASSERT. A failed ASSERT leaves the function at once, and
  // destroying a thread that is still joinable ends the whole program.
  stopper.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), plain_ai_error(AiErrorCode::kCancelled, "요청을 취소했습니다."));
  EXPECT_LT(took, 500ms);
  // The server notices a closed connection in its own time, so this polls for up to 1 s, 100 times
  // 10 ms, and stops as soon as it is seen.
  for (int i = 0; i < 100 && !openai_.saw_dropped_connection(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(openai_.saw_dropped_connection());

  // A bound too large to add to now is no bound at all.
  openai_.answer(FakeRoute::kGenerate, reply(200, testing::openai_answer_body("답")));
  // Adding this duration to the current time would overflow. If the sum wrapped into the past, the
  // call would time out before it began, so plain success is the check.
  EXPECT_TRUE(run_openai(sample_request(), options_with("m", std::chrono::nanoseconds::max())));
}

// Plain http is refused for a host outside this PC before anything is sent. The address can come
// from the option, the setting or the provider's default, and the test covers each source taking
// precedence over the next.
TEST_F(HttpGenerationTest, BaseUrlsAreCheckedBeforeAnyConnection) {
  RunOptions options = options_with("m");
  options.base_url = "http://example.test/v1";
  auto refused = run_openai(sample_request(), options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, AiErrorCode::kUnknown);
  EXPECT_EQ(refused.error().message,
            "AI 서버 주소는 https://로 시작해야 합니다(이 PC 안의 http://127.0.0.1·http://localhost만 "
            "예외). API 키가 암호화되지 않은 채 example.test 로 전송될 수 있어 막았습니다.");

  // The setting counts for the OpenAI-compatible style only, and is read at every call.
  settings_.set_openai_compat_base_url("http://example.test/v1");
  EXPECT_FALSE(run_openai(sample_request(), options_with("m")));
  // The bad setting is still in place here. That the Gemini run succeeds shows that it does not
  // look at the OpenAI-compatible address.
  EXPECT_TRUE(run_gemini(sample_request(), options_with()));
  settings_.set_openai_compat_base_url(" " + openai_.base_url() + "/ ");
  // The default address given here leads nowhere, so success means that the setting was used, with
  // its space and slash removed.
  EXPECT_TRUE(provider_at(ProviderId::kOpenaiCompat, "https://127.0.0.1:1/v1")
                  ->run(sample_request(), options_with("m"), {}));

  // An override of only "/" is the empty address: it reaches nobody.
  options.base_url = "///";
  // The setting still holds a working address at this point. The stripped override does not fall
  // back to it: the call fails, and the count below stays at the single request made through the
  // setting.
  auto empty = run_openai(sample_request(), options);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, AiErrorCode::kNetwork);
  EXPECT_EQ(openai_.request_count(), 1u);
}

// The same server is called twice and only the trust in the test authority differs, so the first
// failure comes from the certificate check and not from the server or its answer.
TEST_F(HttpGenerationTest, TlsServersAreTrustedOnlyThroughTheirAuthority) {
  FakeAiServer secure(ApiPersona::kOpenAi, /*tls=*/true);
  secure.answer(FakeRoute::kGenerate, reply(200, testing::openai_answer_body("보안")));
  auto untrusted = provider_for(ProviderId::kOpenaiCompat, secure)
                       ->run(sample_request(), options_with("m"), {});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().code, AiErrorCode::kNetwork);
  auto trusted = provider_for(ProviderId::kOpenaiCompat, secure, {}, /*trust_test_ca=*/true)
                     ->run(sample_request(), options_with("m"), {});
  ASSERT_TRUE(trusted) << trusted.error().detail.value_or("");
  EXPECT_EQ(trusted->text, "보안");
}

// The steps build on each other: the stored key, the failing store and the provider's model list
// carry over from one block to the next, so their order matters.
TEST_F(HttpGenerationTest, TheKeyIsReadAtEveryCallAndTheModelChosenInOrder) {
  // No key, or one of white space only: nothing is sent.
  store_key(ProviderId::kOpenaiCompat, " \t\u3000");
  // The key ends with U+3000, the ideographic space, so the check for a blank key has to know more
  // than ASCII white space.
  auto blank = run_openai(sample_request(), options_with("m"));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), (AiError{AiErrorCode::kNoApiKey,
                                    "API 키가 없습니다. 설정에서 키를 입력하세요.", std::nullopt,
                                    false, AiAction::kEnterKey}));
  // A store that cannot be read gives the same error code as a missing key. The failure is cleared
  // again below, since the later runs need the key.
  secrets_.set_failure("locked");
  auto failing = run_openai(sample_request(), options_with("m"));
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().code, AiErrorCode::kNoApiKey);
  secrets_.set_failure(std::nullopt);
  EXPECT_EQ(openai_.request_count(), 0u);

  // No override, no default model and an empty model cache.
  store_key(ProviderId::kOpenaiCompat, "  sk-or-test \n");
  auto provider = provider_for(ProviderId::kOpenaiCompat, openai_);
  // An override of blanks counts as no override. With nothing else to choose from, the call ends
  // before any request is made.
  auto no_model = provider->run(sample_request(), options_with("  "), {});
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error(), plain_ai_error(AiErrorCode::kUnknown, "모델을 선택하세요"));
  EXPECT_EQ(openai_.request_count(), 0u);

  // After a status pass whose list held a free model, that model is used.
  openai_.answer(FakeRoute::kModels,
                 reply(200, R"({"data":[{"id":"paid/one"},{"id":"free/two:free"}]})"));
  openai_.answer(FakeRoute::kKey, reply(200, R"({"data":{}})"));
  EXPECT_TRUE(provider->status(true).models);
  ASSERT_TRUE(provider->run(sample_request(), options_with(), {}));
  auto sent = nlohmann::json::parse(openai_.requests().back().body);
  // The paid model stands first in the list, so taking simply the first entry would fail here. The
  // run reads the list that the status pass left in this same provider.
  EXPECT_EQ(sent["model"], "free/two:free");
  // The key was stored with spaces and a line break around it, and the header carries it trimmed.
  EXPECT_EQ(openai_.requests().back().header("Authorization"), "Bearer sk-or-test");

  // A non-blank override is used untrimmed; "models/" is removed from any choice.
  ASSERT_TRUE(provider->run(sample_request(), options_with(" spaced "), {}));
  EXPECT_EQ(nlohmann::json::parse(openai_.requests().back().body)["model"], " spaced ");
  ASSERT_TRUE(provider->run(sample_request(), options_with("models/m2"), {}));
  EXPECT_EQ(nlohmann::json::parse(openai_.requests().back().body)["model"], "m2");
}

// Masked requests go out first and every recorded byte and log line is searched for names.
// Unmasked ones follow. The order is needed because the servers keep all requests: a name sent
// earlier would be found in the masked check as well.
TEST_F(HttpGenerationTest, NothingOfTheRosterReachesEitherService) {
  const testing::RosterFixture& roster = testing::roster_fixture();
  // Makes sure that the search finds every form of the names in the raw text. A search that missed
  // some would let the checks below pass for the wrong reason.
  ASSERT_THAT(testing::roster_names_in(roster.text), ::testing::SizeIs(roster.name_forms.size()));
  const RunRequest masked = sample_request(roster.masked(roster.text), roster.masked(roster.system_text));
  const RunRequest unmasked = sample_request(roster.text, roster.system_text);
  // Must exist before the runs, so that the lines they log are captured.
  log::ScopedCapture capture;
  ASSERT_TRUE(run_openai(masked, options_with("m")));
  ASSERT_TRUE(run_gemini(masked, options_with()));
  // Joins path, query, body and headers of all requests so far, since a name could slip into any
  // of them and not only into the prompt.
  const auto everything_sent = [](const FakeAiServer& server) {
    std::string bytes;
    for (const auto& request : server.requests()) {
      bytes += request.path + "?" + request.query + "\n" + request.body + "\n";
      for (const auto& [name, value] : request.headers) bytes += name + ": " + value + "\n";
    }
    return bytes;
  };
  EXPECT_THAT(testing::roster_names_in(everything_sent(openai_)), IsEmpty());
  EXPECT_THAT(testing::roster_names_in(everything_sent(gemini_)), IsEmpty());
  std::string logged;
  for (const std::string& line : capture.lines()) logged += line + "\n";
  EXPECT_THAT(testing::roster_names_in(logged), IsEmpty());

  // The check is not vacuous: the same requests unmasked do carry the names.
  ASSERT_TRUE(run_openai(unmasked, options_with("m")));
  ASSERT_TRUE(run_gemini(unmasked, options_with()));
  EXPECT_THAT(testing::roster_names_in(everything_sent(openai_)), ::testing::Not(IsEmpty()));
  EXPECT_THAT(testing::roster_names_in(everything_sent(gemini_)), ::testing::Not(IsEmpty()));
}

}  // namespace
}  // namespace mireudam::ai::test
