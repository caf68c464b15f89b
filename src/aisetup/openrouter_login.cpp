/*
 * Runs one browser login from the loopback listener to the stored key, on the calling thread.
 * run_openrouter_login emits an opening event, lets login() take the steps in order, and turns the
 * error it returns, or its absence, into the final event. Inside login(), the listener comes first
 * because its port is part of the callback address; then the browser is opened, the code awaited
 * and exchanged, and the key stored. The stop token and the time limit govern the wait for the
 * code, not the exchange after it.
 */
#include "aisetup/openrouter_login.h"

#include <fmt/format.h>

#include <utility>

#include "aisetup/internal/download_client.h"
#include "aisetup/internal/openrouter_callback.h"
#include "aisetup/setup_registry.h"
#include "base/log.h"
#include "json/json_read.h"
#include "platform/loopback_listener.h"
#include "text/utf8.h"

namespace mireudam::ai::setup {
namespace {

using Clock = std::chrono::steady_clock;
using storage::ProviderId;

constexpr std::string_view kTarget = "mireudam::aisetup";
// Both limits apply to reading one accepted connection and are separate from the deadline of the
// whole wait.
constexpr std::size_t kRequestLimit = 8192;
constexpr auto kRequestPatience = std::chrono::seconds(5);
constexpr std::string_view kKeyStoreFailed = "키를 키링(암호 보관함)에 저장하지 못했어요.";

AiError login_error(AiErrorCode code, bool retryable, std::string message,
                    std::optional<std::string> detail = std::nullopt) {
  return AiError{code, std::move(message), std::move(detail), retryable, std::nullopt};
}

// Waits for the browser's callback; requests that are not ours (another path or method, another
// account's socket) are answered 404 or dropped, and the wait goes on.
Result<std::string, AiError> wait_for_code(platform::LoopbackListener& listener,
                                           const std::string& callback_path,
                                           Clock::time_point deadline, std::stop_token stop) {
  for (;;) {
    auto connection = listener.accept(deadline, stop);
    // Tested before the connection, so that a wait ended by a stop is reported as cancelled and
    // not as a timeout. A callback that arrives together with the stop is dropped.
    if (stop.stop_requested()) {
      return fail(login_error(AiErrorCode::kCancelled, false, "연결을 그만뒀어요."));
    }
    if (!connection) {
      // The 5 minutes in the text match the default limit of 300 s; change the two together.
      return fail(login_error(AiErrorCode::kTimeout, true,
                              "5분 동안 로그인이 끝나지 않아 멈췄어요. 다시 해 주세요."));
    }
    if (!connection->from_this_user()) continue;  // closed without an answer
    const std::string request =
        text::to_utf8_lossy(connection->read_request_start(kRequestLimit, kRequestPatience));
    const CallbackOutcome outcome = parse_callback_request(request, callback_path);
    if (std::holds_alternative<NotOurs>(outcome)) {
      connection->reply(login_reply_bytes("404 Not Found", ""));
      // The deadline is a fixed point in time, so stray requests, such as a browser asking for an
      // icon, do not prolong the wait.
      continue;
    }
    if (const auto* denied = std::get_if<CallbackDenied>(&outcome)) {
      // Answered with 200 because the page is meant for the person at the browser; the error text
      // travels in the detail.
      connection->reply(login_reply_bytes("200 OK", kLoginDeniedPage));
      return fail(login_error(AiErrorCode::kInvalidApiKey, true,
                              "OpenRouter 로그인이 취소됐어요. 다시 해 주세요.", denied->error));
    }
    // The page is sent before the code is exchanged, so a failure in the exchange or in the key
    // store shows in the final event and not in the browser.
    connection->reply(login_reply_bytes("200 OK", kLoginDonePage));
    return std::get<CallbackCode>(outcome).code;
  }
}

Result<std::string, AiError> exchange_code(const OpenRouterLoginConfig& config,
                                           const std::string& code, const PkcePair& pkce) {
  // Trailing slashes are cut so that ".../api/v1/" and ".../api/v1" both lead to
  // ".../api/v1/auth/keys".
  std::string base = config.api_base;
  while (base.ends_with('/')) base.pop_back();
  const DownloadClient client = build_download_client(config.ca_file);
  net::Request request;
  request.method = "POST";
  request.url = base + "/auth/keys";
  request.headers = {{"Content-Type", "application/json"}};
  nlohmann::ordered_json body;
  body["code"] = code;
  body["code_challenge_method"] = "S256";
  // The verifier itself is sent here; the server hashes it and compares the result with the
  // challenge from the authorisation address.
  body["code_verifier"] = pkce.verifier;
  request.body = body.dump();
  request.deadline = client.request_timeout;
  request.connect_timeout = client.connect_timeout;
  request.follow_redirects = false;  // the code and verifier go to this address only
  const auto refused = [] {
    return login_error(AiErrorCode::kNetwork, true, "OpenRouter에 연결하지 못했어요.");
  };
  // Must stay ahead of send(), or the code and verifier could leave unencrypted. The error counts
  // as a network failure, like a failed send.
  if (!request.url.starts_with("https://")) {
    AiError error = refused();
    error.detail = request.url + ": https 주소만 받습니다";
    return fail(std::move(error));
  }
  auto response = client.client.send(std::move(request));
  if (!response) {
    AiError error = refused();
    error.detail = response.error().text;
    return fail(std::move(error));
  }
  // Stays empty on a status outside 200 to 299, a body that is no JSON object, or a key that is
  // absent, not a string or blank. These cases share the error below, whose detail gives the
  // status but not the body. An unfollowed redirect ends there too.
  std::string key;
  if (response->status >= 200 && response->status <= 299) {
    if (auto parsed = json::parse_text(response->body); parsed && parsed->is_object()) {
      const auto found = parsed->find("key");
      if (found != parsed->end() && found->is_string()) {
        key = std::string(text::trim_white_space(found->get_ref<const std::string&>()));
      }
    }
  }
  if (key.empty()) {
    return fail(login_error(AiErrorCode::kInvalidApiKey, true,
                            "OpenRouter가 키를 내주지 않았어요. 다시 로그인해 주세요.",
                            fmt::format("HTTP {}", response->status)));
  }
  return key;
}

// Steps up to the key stored; the final event is the caller's.
std::optional<AiError> login(const OpenRouterLoginConfig& config, const OpenRouterLoginHost& host,
                             std::stop_token stop, bool& key_store_failed,
                             std::optional<std::string>& store_detail) {
  auto listener = platform::LoopbackListener::open();
  if (!listener) {
    return login_error(AiErrorCode::kProcessFailed, true, "로그인 응답을 받을 준비를 하지 못했어요.",
                       listener.error().describe());
  }
  // host.random must be set: it is dereferenced here and again for the PKCE pair.
  const std::string callback_path = make_callback_path(*host.random);
  const std::string callback_url = fmt::format("http://localhost:{}{}", listener->port(), callback_path);
  const PkcePair pkce = make_pkce_pair(*host.random);
  // The browser gets the challenge alone; the verifier stays in `pkce` until the exchange.
  const std::string address = build_authorize_url(config.authorize_page, callback_url, pkce.challenge);
  if (auto refused = host.open_in_browser(address)) {
    return login_error(AiErrorCode::kUnknown, true, "브라우저를 열지 못했어요.", *refused);
  }
  // The limit starts once the browser has been opened, so the time spent opening it does not
  // count.
  const Clock::time_point deadline = Clock::now() + config.limit;
  auto code = wait_for_code(*listener, callback_path, deadline, stop);
  if (!code) return std::move(code).error();
  auto key = exchange_code(config, *code, pkce);
  if (!key) return std::move(key).error();
  if (auto stored = host.store_key(*key); !stored) {
    // The flag tells the caller which step failed, since the code in the store's error does not
    // show that.
    key_store_failed = true;
    store_detail = stored.error().detail ? stored.error().detail : stored.error().message;
    return stored.error();
  }
  // A failure here is logged and the login still counts as done, because the key is already
  // stored.
  if (auto saved = host.set_base_address(config.api_base); !saved) {
    log::warn(kTarget, fmt::format("OpenRouter 주소를 설정에 쓰지 못했습니다: {}", saved.error()));
  }
  return std::nullopt;
}

}  // namespace

bool set_openrouter_base(storage::Settings& settings, const std::string& base) {
  // The stored side is trimmed and `base` is not, so pass `base` without surrounding white space;
  // otherwise the two can't be equal and each call reports a change.
  if (text::trim_white_space(settings.ai.openai_compat_base_url) == base) return false;
  settings.ai.openai_compat_base_url = base;
  return true;
}

SetupEvent openrouter_final_event(const std::optional<AiError>& error) {
  SetupEvent event;
  event.provider = ProviderId::kOpenaiCompat;
  if (!error) {
    event.stage = SetupStage::kDone;
    event.message = "OpenRouter와 연결됐어요.";
    return event;
  }
  // Leaves before a failure or detail is set: a cancelled login is not shown as an error.
  if (error->code == AiErrorCode::kCancelled) {
    event.stage = SetupStage::kCancelled;
    event.message = "연결을 그만뒀어요.";
    return event;
  }
  event.stage = SetupStage::kFailed;
  event.detail = error->detail;
  if (error->code == AiErrorCode::kNetwork) {
    event.failure = SetupFailure::kNetworkBlocked;
    // The provider's general message replaces the error's own, and the domains tell which hosts
    // must be reachable. The technical cause remains in the detail.
    event.message = setup_failure_message(ProviderId::kOpenaiCompat, SetupFailure::kNetworkBlocked);
    event.domains = provider_domains(ProviderId::kOpenaiCompat);
  } else if (error->code == AiErrorCode::kTimeout) {
    event.failure = SetupFailure::kTimeout;
    event.message = error->message;
  } else {
    // Takes in the rest, including a listener or browser that could not be opened, with the
    // error's own message.
    event.failure = SetupFailure::kLoginFailed;
    event.message = error->message;
  }
  return event;
}

void run_openrouter_login(const OpenRouterLoginConfig& config, const OpenRouterLoginHost& host,
                          std::stop_token stop) {
  SetupEvent opened;
  opened.provider = ProviderId::kOpenaiCompat;
  opened.stage = SetupStage::kLoginOpened;
  opened.message = "브라우저에 OpenRouter 로그인 창을 열었어요. 로그인하고 「Authorize」를 누르면 저절로 연결돼요.";
  // Sent before the listener or the browser is opened, so it also precedes a login that fails at
  // once.
  host.emit(opened);
  bool key_store_failed = false;
  std::optional<std::string> store_detail;
  const std::optional<AiError> error = login(config, host, stop, key_store_failed, store_detail);
  SetupEvent last = openrouter_final_event(error);
  // The store's error may carry a code that was mapped above to a network failure; the text and
  // domains of that case would mislead, so they are replaced.
  if (key_store_failed) {
    last.failure = SetupFailure::kLoginFailed;
    last.message = std::string(kKeyStoreFailed);
    last.detail = store_detail;
    last.domains.clear();
  }
  log::info(kTarget, "OpenRouter 연결 끝",
            {{"stage", setup_stage_text(last.stage)},
             {"failure", last.failure ? setup_failure_text(*last.failure) : std::string_view()}});
  // Comes before the last event, so that whoever reads the status on that event finds the old one
  // forgotten. This callable may be empty; the others are called unchecked and must be set.
  if (host.forget_status) host.forget_status();
  host.emit(last);
}

}  // namespace mireudam::ai::setup
