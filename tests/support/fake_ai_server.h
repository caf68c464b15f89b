// A loopback stand-in for the AI services' HTTP APIs, for provider tests. It listens on
// 127.0.0.1 on a port of its own (plain HTTP, or HTTPS with the test CA's certificate), records
// every request it gets (method, path, query, headers, body bytes) and answers each route from a
// script: a status, headers and a body, optionally held back before the headers, cut off before
// the announced length, or a connection closed without any answer.
//
// Personas: OpenAI-compatible ("POST /v1/chat/completions", "GET /v1/models", "GET /v1/key") and
// Gemini ("POST /v1beta/models/<id>:generateContent", "GET /v1beta/models").
// Thread rule: thread-safe; the server answers on its own threads until it is destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mireudam::testing {

enum class ApiPersona { kOpenAi, kGemini };
enum class FakeRoute { kGenerate, kModels, kKey };

struct RecordedRequest {
  FakeRoute route = FakeRoute::kGenerate;
  std::string method;
  std::string path;    // as sent, escapes kept
  std::string query;   // after "?", as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case ignored), or "" when there is none.
  std::string header(std::string_view name) const;
};

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};           // held back before the headers
  std::optional<std::size_t> announced_length;  // longer than the body: the body is cut off
  bool close_without_answer = false;

  FakeAnswer held_for(std::chrono::milliseconds wait) const;
  FakeAnswer cut_off_at(std::size_t length) const;
  FakeAnswer with_header(std::string name, std::string value) const;
};

// An answer with this status and body.
FakeAnswer reply(int status, std::string body);
// A connection closed without any answer.
FakeAnswer closed_connection();

class FakeAiServer {
 public:
  using Responder = std::function<FakeAnswer(const RecordedRequest&)>;

  explicit FakeAiServer(ApiPersona persona, bool tls = false);
  ~FakeAiServer();
  FakeAiServer(const FakeAiServer&) = delete;
  FakeAiServer& operator=(const FakeAiServer&) = delete;

  // "http://127.0.0.1:<port>/v1" (or "/v1beta", or https).
  std::string base_url() const;
  // "http://127.0.0.1:<port>".
  std::string origin() const;

  // Every later request of `route` gets this answer (or what `responder` makes of it).
  // "@NONCE@" in an answer's body becomes the nonce of the last "<<<MRD:BEGIN:" marker in the
  // strings of the request's JSON body.
  void answer(FakeRoute route, FakeAnswer answer);
  // The later requests of `route` get these answers one by one; the last one repeats.
  void answer_each(FakeRoute route, std::vector<FakeAnswer> answers);
  void respond(FakeRoute route, Responder responder);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Whether a client closed its connection while the server held its answer back.
  bool saw_dropped_connection() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A loopback port that nothing listens on.
int unused_loopback_port();

// JSON answer bodies as the services write them.
std::string openai_answer_body(std::string_view text, std::string_view model = "served-model");
std::string gemini_answer_body(std::string_view text, std::string_view finish_reason = "STOP");

}  // namespace mireudam::testing
