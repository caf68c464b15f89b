/*
 * Drives one agent turn: run() settles the model, checks its tool support and fetches the tool
 * definitions once, then alternates ask() and take_turn(). ask() builds a request from the whole
 * history and returns one model turn; take_turn() either ends the run or executes the calls and
 * appends their outcomes to that history. A failed Result stops the run at once, while an outcome
 * marked as an error goes back to the model as content. Tool support learned from a refusal is
 * recorded in the shared provider, where later runs find it.
 */
#include "providers/http/internal/tools.h"

#include <re2/re2.h>

#include <charconv>
#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "net/base_url.h"
#include "platform/random.h"
#include "providers/http/internal/account.h"
#include "providers/http/internal/agent_history.h"
#include "providers/http/internal/http_answers.h"
#include "providers/http/internal/http_errors.h"
#include "text/utf8.h"
#include "util/clock.h"
#include "util/ulid.h"

namespace mireudam::ai {
namespace {

using nlohmann::json;

constexpr std::string_view kLogTarget = "mireudam::providers::http::tools";
// Exchanges 0 to 9 offer the tools; exchange 10 is the closing one.
constexpr int kExchanges = 11;
// The number is also written out in kTooManyCalls, so both change together.
constexpr std::size_t kCallsPerReply = 8;
// In seconds. A longer delay is told to the user and not waited out.
constexpr std::uint64_t kLongestWait = 10;
constexpr std::string_view kNoToolsHere =
    "이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. 이 방식(AI가 반 자료를 찾아 읽고 기록하고 칸에 "
    "써 넣기)은 Claude·ChatGPT 구독이나 도구를 쓰는 무료 키 모델에서 됩니다.";
constexpr std::string_view kTooManyCalls =
    "한 번에 도구를 너무 많이 불렀어요. 앞의 8개만 실행했으니, 나머지는 꼭 필요하면 다음 차례에 다시 "
    "부르세요.";
constexpr std::string_view kMalformedCall =
    "직전 도구 호출을 읽지 못했습니다. 도구 이름과 인자(JSON 객체)를 바르게 써서 다시 부르거나, 도구 "
    "없이 답하세요.";
constexpr std::string_view kShortened =
    "(앞에서 받은 결과가 길어 줄였어요. 다시 필요하면 도구를 다시 부르세요.)";

// Captures the whole seconds and drops the fraction, so "retryDelay":"7.5s" gives 7.
const RE2& retry_delay_pattern() {
  static const RE2 pattern(R"("retryDelay"\s*:\s*"(\d+)(\.\d+)?s")");
  return pattern;
}

const RE2& tools_unsupported_pattern() {
  static const RE2 pattern(
      "(?i)support(s)? tool use|function calling is not (enabled|supported)|(does not|doesn't) "
      "support (tools|tool use|function calling)|tools? (is|are) not supported|tool use is not "
      "supported");
  return pattern;
}

AiError model_without_tools(const std::string& model) {
  return plain_ai_error(AiErrorCode::kUnknown,
                        "이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. 지금 모델(" + model +
                            ")은 도구를 쓰지 못해요.");
}

// One leading plus is stripped because from_chars does not take it. "+7" gives 7; an empty text,
// "-1", "7.5", a date or a number too large for 64 bits gives none.
std::optional<std::uint64_t> decimal_seconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Bytes above 0x7E fail whether char is signed or not, since a negative value is below 0x20. Tabs
// fail too, and an empty text passes.
bool visible_ascii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

class ConditionWaiter final : public RetryWaiter {
 public:
  bool wait(std::chrono::seconds delay, std::stop_token stop) const override {
    std::mutex mu;
    std::condition_variable_any woken;
    std::unique_lock lock(mu);
    // The predicate is constantly false, so a spurious wakeup does not end the wait; only the
    // delay or the stop token does. Mutex and condition can be local because nobody else notifies
    // them.
    woken.wait_for(lock, stop, delay, [] { return false; });
    // Asked after the wait, so a stop that arrives together with the end of the delay still counts
    // as a stop.
    return !stop.stop_requested();
  }
};

// Holds the status as the server sent it; effective_status may read another one out of the body.
struct Reply {
  long status = 0;
  std::optional<std::string> retry_after;
  std::string body;
};

// One attempt, bounded by the run's time limit from its own start.
Result<Reply, AiError> exchange(const HttpProvider& provider, const std::string& url,
                                const std::string& body, std::string_view key,
                                const ToolTurnInput& input) {
  net::Request request;
  request.method = "POST";
  request.url = url;
  request.body = body;
  // Rounded up, so a limit below one millisecond becomes 1 ms and not zero.
  request.deadline = std::chrono::ceil<std::chrono::milliseconds>(input.time_limit);
  request.stop = input.stop;
  auto response = provider.client().send(apply_http_auth(provider, std::move(request), key));
  if (!response) {
    switch (response.error().kind) {
      case net::ErrorKind::kCancelled:
        return fail(http_cancelled_error());
      case net::ErrorKind::kTimeout:
        return fail(http_timeout_error());
      default:
        return fail(http_transport_error(response.error().text, key));
    }
  }
  Reply reply{response->status, std::nullopt, std::move(response->body)};
  // A header value with other bytes is treated as absent, which leaves the delay to be looked for
  // in the body.
  if (auto value = response->header("retry-after"); value && visible_ascii(*value)) {
    reply.retry_after = std::string(*value);
  }
  return reply;
}

// 200 with an "error" object and no "choices" is a failure of the code it names.
long effective_status(long status, const std::optional<json>& parsed) {
  if (status != 200 || !parsed || !parsed->is_object() || !parsed->contains("error") ||
      parsed->contains("choices")) {
    return status;
  }
  const json* code = json_at(*parsed, "/error/code");
  if (code != nullptr && code->is_number_integer()) {
    const auto value = code->get<std::int64_t>();
    // Codes below 400 are not taken over, since they could pass for success. A 200 whose error
    // names 429 becomes 429; one that names 200, or has a text code, becomes 502.
    if (value >= 400 && value <= 65535) return static_cast<long>(value);
  }
  return 502;
}

// State of a single run. The provider is held by reference and must outlive it, and run() moves
// the final text out, so an object serves one call.
class ToolRun {
 public:
  ToolRun(ToolTurnInput input, const HttpProvider& provider)
      : input_(std::move(input)), provider_(provider) {}

  Result<AgentRunResult, AiError> run();

 private:
  // Stamps the job key on each message, so callers fill in only the content. An empty sink is
  // allowed.
  void send_progress(ChatProgress progress) const {
    progress.target_key = input_.job_key;
    if (input_.progress) input_.progress(progress);
  }
  void send_partial(const std::string& text) const {
    if (input_.host != nullptr) send_progress(input_.host->partial_answer(input_.job_key, text));
  }
  std::string display_name() const;
  Result<void, AiError> check_tools(const std::string& model) const;
  Result<ModelTurn, AiError> ask(bool closing);
  // True when the run ends with this turn.
  Result<bool, AiError> take_turn(ModelTurn turn, bool closing);
  Result<void, AiError> trim_history();
  std::string new_call_id() const;

  ToolTurnInput input_;
  const HttpProvider& provider_;
  std::vector<json> tools_;
  std::vector<AgentHistoryEntry> history_;
  // The model named by the latest reply that names one; it takes precedence over the chosen model
  // in the result.
  std::optional<std::string> reported_model_;
  // The masked kShortened text, made at the first trim and reused after that.
  std::optional<ToolOutcome> placeholder_;
  std::string final_text_;
  std::string chosen_model_;
};

std::string ToolRun::display_name() const {
  if (provider_.style() == ApiStyle::kGemini) return "Gemini";
  const std::string_view override_url =
      input_.base_url_override ? text::trim_white_space(*input_.base_url_override) : "";
  const auto& hosts = provider_.known_hosts();
  // A blank override counts as none. The list is tested for emptiness before front(), which needs
  // an element.
  const bool openrouter =
      override_url.empty() ||
      (!hosts.empty() && override_url.find(hosts.front()) != std::string_view::npos);
  return openrouter ? "OpenRouter" : "AI 서버";
}

// A known answer decides at once. Otherwise the model list is fetched only for an
// OpenAI-compatible provider without tool records, and a model that stays unknown is let through,
// to be settled by the server's answer.
Result<void, AiError> ToolRun::check_tools(const std::string& model) const {
  if (auto known = provider_.takes_tools(model)) {
    if (!*known) return fail(model_without_tools(model));
    return {};
  }
  if (provider_.style() == ApiStyle::kGemini || provider_.has_tool_records()) return {};
  const auto key = read_api_key(provider_);
  const std::string base = resolve_base_url(provider_, input_.base_url_override);
  // A missing key or a bad address is passed over here, because ask() reports both with their own
  // messages.
  if (key && net::parse_base_url(base)) {
    auto models = list_http_models(provider_, base, *key);
    if (models) {
      provider_.replace_model_cache(std::move(*models));
    } else {
      // A failed list does not end the run; support simply stays unknown.
      log::write(log::Level::kWarn, kLogTarget,
                 "작업 모드: 모델 목록을 읽지 못했습니다: " + models.error().message);
    }
  }
  // An empty optional does not equal false, so only a recorded "no" fails here.
  if (provider_.takes_tools(model) == false) return fail(model_without_tools(model));
  return {};
}

std::string ToolRun::new_call_id() const {
  if (input_.new_call_id) return input_.new_call_id();
  static platform::SystemRandom random;
  static util::SystemClock clock;
  return "call_" + util::new_ulid(clock, random);
}

// Key, model and address are resolved anew in each exchange, while the body is built once before
// the loop, so a repeated attempt sends the same bytes.
Result<ModelTurn, AiError> ToolRun::ask(bool closing) {
  const auto key = read_api_key(provider_);
  if (!key) {
    return fail(AiError{AiErrorCode::kNoApiKey, "API 키가 없습니다. 설정에서 키를 입력하세요.",
                        std::nullopt, false, AiAction::kEnterKey});
  }
  const auto model = choose_http_model(provider_, input_.model_override);
  if (!model) return fail(plain_ai_error(AiErrorCode::kUnknown, "모델을 선택하세요"));
  const std::string base = resolve_base_url(provider_, input_.base_url_override);
  if (auto checked = net::parse_base_url(base); !checked) {
    return fail(plain_ai_error(AiErrorCode::kUnknown, checked.error()));
  }
  const std::string url = generation_url(provider_, base, *model);
  const bool gemini = provider_.style() == ApiStyle::kGemini;
  const json request = gemini ? build_gemini_tool_request(input_.prompt, tools_, history_, closing)
                              : build_openai_tool_request(*model, input_.prompt, tools_, history_,
                                                          closing);
  // The replace handler turns invalid UTF-8 into replacement characters; the default handler would
  // throw on text from a tool or a file.
  const std::string body = request.dump(-1, ' ', false, json::error_handler_t::replace);
  bool retried = false;
  // Runs at most twice, since `retried` permits one repetition.
  for (;;) {
    auto reply = exchange(provider_, url, body, *key, input_);
    if (!reply) return fail(std::move(reply.error()));
    const std::optional<json> parsed = parse_answer_json(reply->body);
    const long status = effective_status(reply->status, parsed);
    if (status >= 200 && status <= 299) {
      if (!parsed) return fail(unreadable_reply_error(reply->body, *key));
      if (gemini) {
        auto read = read_gemini_tool_reply(*parsed);
        if (auto* reason = std::get_if<std::string>(&read)) return fail(refused_reply_error(*reason));
        return std::move(std::get<ModelTurn>(read));
      }
      auto read = read_openai_tool_reply(*parsed, [this] { return new_call_id(); });
      if (!read) return fail(unreadable_reply_error(reply->body, *key));
      return std::move(*read);
    }
    // The body goes through to_utf8_lossy because RE2 matches UTF-8 text by default, and an error
    // body may hold other bytes.
    if ((status == 400 || status == 404 || status == 422) &&
        RE2::PartialMatch(text::to_utf8_lossy(reply->body), tools_unsupported_pattern())) {
      // Recorded before failing, so the next check_tools for this model can refuse it without a
      // request.
      provider_.record_tool_support(*model, false);
      AiError refusal = model_without_tools(*model);
      refusal.detail = "HTTP " + std::to_string(status) + ": " + clean_error_body(reply->body, *key);
      return fail(std::move(refusal));
    }
    // Uses the status as sent: a 200 whose body names 429 gets no delay, and so neither a retry
    // nor the hint about seconds.
    const std::optional<std::uint64_t> delay =
        reply->status == 429 ? retry_delay_seconds(reply->retry_after, reply->body) : std::nullopt;
    // A delay of 10 is waited out, one of 11 is not. A 429 without a readable delay goes straight
    // to the error.
    if (status == 429 && !retried && delay && *delay <= kLongestWait) {
      retried = true;
      log::write(log::Level::kInfo, kLogTarget, "작업 모드: 사용 한도(429) — 잠시 기다렸다 한 번 더 보냄",
                 {{"secs", *delay}});
      const RetryWaiter& waiter = input_.waiter ? *input_.waiter : real_retry_waiter();
      // A delay of 0 still waits one second.
      const auto wait = std::chrono::seconds(std::max<std::uint64_t>(*delay, 1));
      if (!waiter.wait(wait, input_.stop)) return fail(http_cancelled_error());
      continue;
    }
    AiError error = http_status_error(provider_.section(), status, reply->body, *key);
    // Reached when the delay was too long or the second attempt was limited too; a delay of 30
    // adds "(30초쯤 뒤에 다시 해 보세요.)".
    if (error.code == AiErrorCode::kRateLimited && delay) {
      error.message += " (" + std::to_string(*delay) + "초쯤 뒤에 다시 해 보세요.)";
    }
    return fail(std::move(error));
  }
}

// Returns true once the answer is final. Otherwise it appends one history entry for the next
// request, with one outcome for each call, or with just a note when the call could not be read.
Result<bool, AiError> ToolRun::take_turn(ModelTurn turn, bool closing) {
  if (turn.model) reported_model_ = turn.model;
  if (!text::trim_white_space(turn.text).empty()) send_partial(turn.text);
  // The closing turn ends the run even if the model still made calls, and those are not executed.
  if (closing || (turn.tool_calls.empty() && !turn.malformed_call)) {
    final_text_ = std::move(turn.text);
    return true;
  }
  ToolHost& host = *input_.host;
  AgentHistoryEntry entry;
  if (turn.malformed_call) {
    // There is no call to attach a result to, so the error travels as a note, which the request
    // builders send as user text.
    auto note = host.error_result("(읽지 못한 호출)", std::string(kMalformedCall));
    if (!note) return fail(std::move(note.error()));
    entry.note = std::move(*note);
    entry.turn = std::move(turn);
    history_.push_back(std::move(entry));
    return false;
  }
  for (std::size_t i = 0; i < turn.tool_calls.size(); ++i) {
    const ToolCall& call = turn.tool_calls[i];
    // A starting value that both branches below replace; it is not reported itself.
    Result<ToolOutcome, AiError> outcome = fail(http_cancelled_error());
    // Calls over the limit still get an outcome, which keeps results[i] in step with
    // tool_calls[i]. Of 10 calls, 0 to 7 are handled and 8 and 9 are answered with the error text.
    if (i >= kCallsPerReply) {
      outcome = host.error_result(call.name, std::string(kTooManyCalls));
    } else {
      if (auto label = host.progress_label(input_.job_key, call.name)) send_progress(*label);
      if (const auto* error = std::get_if<std::string>(&call.arguments)) {
        outcome = host.error_result(call.name, *error);
      } else {
        outcome = host.run_tool(call.name, std::get<json>(call.arguments));
      }
      if (outcome) send_partial(turn.text);
    }
    // Only a failure of the host itself ends the run; a tool's own error is an outcome with
    // is_error set.
    if (!outcome) return fail(std::move(outcome.error()));
    entry.results.push_back(std::move(*outcome));
  }
  // Moved only after the loop, which still reads the calls and the text of `turn`.
  entry.turn = std::move(turn);
  history_.push_back(std::move(entry));
  if (auto trimmed = trim_history(); !trimmed) return fail(std::move(trimmed.error()));
  return false;
}

Result<void, AiError> ToolRun::trim_history() {
  if (agent_history_chars(history_) <= kAgentHistoryLimit) return {};
  // Masking waits until a trim is needed, so short runs do not pay for it. If it fails, the run
  // ends before the unmasked text enters the history.
  if (!placeholder_) {
    auto masked = input_.host->mask_for_chat(std::string(kShortened));
    if (!masked) return fail(std::move(masked.error()));
    placeholder_ = ToolOutcome{std::move(*masked), false};
  }
  trim_agent_history(history_, *placeholder_);
  return {};
}

Result<AgentRunResult, AiError> ToolRun::run() {
  const auto model = choose_http_model(provider_, input_.model_override);
  if (!model) return fail(plain_ai_error(AiErrorCode::kUnknown, "모델을 선택하세요"));
  chosen_model_ = *model;
  ChatProgress chosen;
  chosen.model = chosen_model_;
  send_progress(chosen);
  // Comes before tool_definitions(), so a model known to lack tools fails without the host being
  // asked for them.
  if (auto checked = check_tools(chosen_model_); !checked) return fail(std::move(checked.error()));
  tools_ = input_.host->tool_definitions();
  for (int n = 0; n < kExchanges; ++n) {
    const bool closing = n == kExchanges - 1;
    if (n > 0) {
      ChatProgress step;
      step.step = ChatProgress::Step{display_name() + "에 결과 보내는 중", ""};
      send_progress(step);
    }
    auto turn = ask(closing);
    if (!turn) return fail(std::move(turn.error()));
    auto ended = take_turn(std::move(*turn), closing);
    if (!ended) return fail(std::move(ended.error()));
    // take_turn returns true for the closing exchange, so the loop ends by this break or an error
    // return, and final_text_ is set by then.
    if (*ended) break;
  }
  return AgentRunResult{std::move(final_text_), {}, reported_model_.value_or(chosen_model_)};
}

}  // namespace

const RetryWaiter& real_retry_waiter() {
  static const ConditionWaiter waiter;
  return waiter;
}

// The header wins when it is a plain number: "3" gives 3 whatever the body says. A date there
// falls through to the body, where "7.5s" gives 7.
std::optional<std::uint64_t> retry_delay_seconds(const std::optional<std::string>& retry_after,
                                                 std::string_view body) {
  if (retry_after) {
    if (auto seconds = decimal_seconds(text::trim_white_space(*retry_after))) return seconds;
  }
  std::string whole;
  if (RE2::PartialMatch(body, retry_delay_pattern(), &whole)) return decimal_seconds(whole);
  return std::nullopt;
}

Result<AgentRunResult, AiError> run_tool_turn_http(ToolTurnInput input) {
  const bool http_kind = input.kind == storage::ProviderId::kOpenaiCompat ||
                         input.kind == storage::ProviderId::kGeminiApi;
  if (!http_kind || input.provider == nullptr || input.host == nullptr) {
    return fail(plain_ai_error(AiErrorCode::kUnknown, std::string(kNoToolsHere)));
  }
  // Taken before `input` is moved from; the provider itself stays where it is, so the reference
  // remains valid.
  const HttpProvider& provider = *input.provider;
  ToolRun run(std::move(input), provider);
  return run.run();
}

}  // namespace mireudam::ai
