/*
 * Runs one HTTP exchange over libcurl and turns its outcome into a response or a typed error. send
 * checks the headers, sets up a fresh easy handle and lets drive pump it through a private multi
 * handle until it completes, is stopped or runs late. Meanwhile curl calls on_header and on_write,
 * which fill the CallState that send owns. curl reports a transfer stopped by on_write only as a
 * write failure, so send looks at the flags in that state before it maps the curl code to an error
 * kind.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace mireudam::net {
namespace {

// Several threads may construct a Client at the same moment; call_once lets one run the global
// set-up while the others wait for it to finish.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// What the curl callbacks share with send during one call. curl holds its address as user data, so
// it must outlive the transfer; the flags keep the reason for a stop, which curl's code does not
// carry.
struct CallState {
  const Request* request = nullptr;
  CURL* handle = nullptr;
  Response response;
  bool too_large = false;
  bool stopped_by_sink = false;
  bool head_seen = false;
  bool stopped_at_head = false;
};

// Shows the final answer's head once, before its first body byte; false stops the transfer.
bool pass_head(CallState& state) {
  if (state.head_seen || !state.request->on_head) return true;
  state.head_seen = true;
  curl_easy_getinfo(state.handle, CURLINFO_RESPONSE_CODE, &state.response.status);
  if (state.request->on_head(state.response)) return true;
  state.stopped_at_head = true;
  return false;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& state = *static_cast<CallState*>(user);
  const std::size_t length = size * count;
  const std::string_view piece(data, length);
  // Returning a count other than the piece's length makes curl end the transfer, which is how each
  // stop in this callback works; the flag set beforehand tells send which one it was.
  if (!pass_head(state)) return 0;
  if (state.request->on_body) {
    if (!state.request->on_body(piece)) {
      state.stopped_by_sink = true;
      return 0;
    }
    return length;
  }
  // Checked before the append, so the body never grows past the limit. With a limit of 10 and 8
  // bytes held, a piece of 2 still fits, while one of 3 would make 11 and is refused.
  if (state.response.body.size() + length > state.request->max_body_bytes) {
    state.too_large = true;
    return 0;
  }
  state.response.body.append(piece);
  return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& state = *static_cast<CallState*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // Each answer (a redirect, a 100 Continue) starts a new block; keep only the last one's.
    state.response.headers.clear();
    return length;
  }
  // Only the first colon splits, so "X-Time: 10:30" gives the value "10:30". The blank line that
  // closes the headers has no colon and is skipped.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  state.response.headers.push_back(Header{std::string(line.substr(0, colon)), std::string(value)});
  return length;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::kCancelled;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:  // only the connect limit is curl's own
      return ErrorKind::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ErrorKind::kTls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::kInvalidRequest;
    default:
      return ErrorKind::kTransport;
  }
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One easy handle inside its own multi handle, so that a wait can be woken from another thread.
// The easy handle is taken out of the multi handle before either is freed.
class MultiCall {
 public:
  // The easy handle is borrowed, not owned. When ready() is false, the multi handle must not be
  // driven.
  explicit MultiCall(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
    if (multi_ != nullptr) added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  ~MultiCall() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  MultiCall(const MultiCall&) = delete;
  MultiCall& operator=(const MultiCall&) = delete;

  bool ready() const { return added_; }
  CURLM* multi() const { return multi_; }

 private:
  CURL* easy_;
  CURLM* multi_;
  bool added_ = false;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// The moment `bound` after `start`, or none when that lies beyond what the clock can hold.
std::optional<SteadyTime> deadline_after(SteadyTime start, std::chrono::milliseconds bound) {
  // Compared in milliseconds, before bound is turned into clock ticks: a huge bound could overflow
  // in that conversion, and only one smaller than the room left reaches it.
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::max() - start);
  if (bound >= room) return std::nullopt;
  return start + std::chrono::duration_cast<SteadyTime::duration>(bound);
}

enum class Ending { kDone, kCancelled, kTimedOut, kFailed };

// Drives the exchange until it ends. Each time the loop wakes it looks at the stop token first,
// then at the exchange, then at the deadline: a stop request wins over an answer ready at the
// same moment, and an answer complete when the deadline passes still counts.
Ending drive(CURLM* multi, const Request& request, CURLcode& result) {
  const std::optional<SteadyTime> deadline =
      deadline_after(std::chrono::steady_clock::now(), request.deadline);
  // Lets a stop request from another thread interrupt curl_multi_poll. A wake-up sent between two
  // polls is kept and makes the next one return at once. The callback's destructor waits for a
  // running call, so multi is not touched after drive returns.
  std::stop_callback wake(request.stop, [multi] { curl_multi_wakeup(multi); });
  constexpr std::chrono::milliseconds kLongestWait{1'000};
  for (;;) {
    if (request.stop.stop_requested()) return Ending::kCancelled;
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return Ending::kFailed;
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      return Ending::kDone;
    }
    std::chrono::milliseconds wait = kLongestWait;
    if (deadline) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= *deadline) return Ending::kTimedOut;
      // Rounded up: with 0.3 ms left, rounding down would give a wait of 0 and the loop would spin
      // until the deadline.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    }
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      return Ending::kFailed;
    }
  }
}

}  // namespace

// The view points into this Response and lasts only as long as its headers stay unchanged.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const Header& header : headers) {
    if (ascii_iequal(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

Client::Client(ClientOptions options) : options_(std::move(options)) { init_curl_once(); }

Result<Response, Error> Client::send(const Request& request) const {
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const Header& header : request.headers) {
    if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), is_token_char)) {
      return fail(Error{ErrorKind::kInvalidRequest,
                        fmt::format("머리글 이름이 올바르지 않습니다: {}", header.name)});
    }
    // A line break would let the value start another header line, and a NUL would cut the line
    // short at c_str() below.
    if (header.value.find_first_of("\r\n") != std::string::npos ||
        header.value.find('\0') != std::string::npos) {
      return fail(Error{ErrorKind::kInvalidRequest,
                        fmt::format("머리글 {}의 값에 줄바꿈이 있습니다", header.name)});
    }
    const std::string line = header.name + ": " + header.value;
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (appended == nullptr) return fail(Error{ErrorKind::kTransport, "메모리가 부족합니다"});
    // The appended list contains the old nodes, so ownership is given up first; otherwise reset
    // would free the very list it is taking over.
    headers.release();
    headers.reset(appended);
  }
  if (request.stop.stop_requested()) return fail(Error{ErrorKind::kCancelled, "취소되었습니다"});

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail(Error{ErrorKind::kTransport, "HTTP 연결을 준비하지 못했습니다"});
  CURL* handle = easy.get();
  CallState state;
  state.request = &request;
  state.handle = handle;
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.follow_redirects) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    // A redirect never leaves https, so an encrypted request is never repeated in the clear.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // The deadline is the loop's own (drive); curl's only time limit is the connect one, so a
  // curl time-out always means that no connection could be made.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::clamp<std::int64_t>(request.connect_timeout.count(), 1,
                                                              std::numeric_limits<long>::max())));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  if (options_.ca_file) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, options_.ca_file->c_str());
    // Clears the certificate directory curl may have built in, which would otherwise be consulted
    // beside ca_file.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // curl keeps this pointer without copying, so request.body must stay unchanged until the call
  // ends. The size is passed separately, so the body may hold NUL bytes. A method such as PUT
  // keeps its name through CUSTOMREQUEST, although POSTFIELDS switches the handle to a POST.
  if (!request.body.empty() || request.method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }

  // Declared after easy and headers, so it is destroyed before them: on each return below, the
  // easy handle leaves the multi handle before it is freed.
  MultiCall call(handle);
  if (!call.ready()) return fail(Error{ErrorKind::kTransport, "HTTP 연결을 준비하지 못했습니다"});
  CURLcode code = CURLE_OK;
  switch (drive(call.multi(), request, code)) {
    case Ending::kCancelled:
      return fail(Error{ErrorKind::kCancelled, "취소되었습니다"});
    case Ending::kTimedOut:
      return fail(Error{ErrorKind::kTimeout, "응답을 기다리는 시간이 지났습니다"});
    case Ending::kFailed:
      return fail(Error{ErrorKind::kTransport, "HTTP 전송을 진행하지 못했습니다"});
    case Ending::kDone:
      break;
  }
  // A refused head reaches this point as a write error, yet it counts as a response. Its body is
  // empty because pass_head runs before any byte is stored.
  if (code != CURLE_OK && state.stopped_at_head) return std::move(state.response);
  if (code != CURLE_OK) {
    if (state.too_large) {
      return fail(Error{ErrorKind::kTooLarge, "응답이 너무 큽니다"});
    }
    if (state.stopped_by_sink || code == CURLE_ABORTED_BY_CALLBACK) {
      return fail(Error{ErrorKind::kCancelled, "취소되었습니다"});
    }
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    // Narrower than kConnect: a connect time-out or an unresolved proxy name has that kind too,
    // but leaves this false.
    const bool unreachable = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT;
    return fail(Error{kind_of(code), detail, unreachable});
  }
  // Without on_head, or with an empty body, the status has not been read yet.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &state.response.status);
  return std::move(state.response);
}

}  // namespace mireudam::net
