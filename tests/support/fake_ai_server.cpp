/*
 * Runs a real HTTP or HTTPS server on the loopback address that plays one of two AI services for a
 * test. The constructor sets up the routes of the chosen persona and starts a listening thread;
 * each request on a known route goes to State::handle, which records it, asks the scripted
 * responder for an answer, and then delays, cuts off or sends it. Tests script routes and read the
 * record from their own thread while httplib's threads serve, so the responders, requests and
 * dropped flag share one mutex. The destructor ends pending delays before it joins the listening
 * thread.
 */
#include "support/fake_ai_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/test_ca.h"

namespace mireudam::testing {
namespace {

// Independent of the C locale, and leaves bytes outside A to Z alone.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Gives -1 for other address families, such as a Unix socket, which matches no real port.
int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

// The server's socket of the connection between these two ports: httplib does not hand it to
// the handler, and the fake needs it to notice a client that went away or to close it unanswered.
int connection_socket(int local_port, int remote_port) {
  // Goes through the process's open descriptors on Linux. The result is borrowed: httplib still
  // owns the socket and closes it.
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int found = -1;
  while (dirent* entry = readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    // Skips the standard streams, and also "." and "..", which atoi turns into 0.
    if (fd <= 2) continue;
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t local_size = sizeof local;
    socklen_t remote_size = sizeof remote;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    // Fails for a listening socket, which has no peer, so the server's own listener is passed
    // over.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) continue;
    // A client in the same process has the two ports the other way round. With the server on 40000
    // and the client on 51000, only the accepted socket has local 40000 and remote 51000.
    if (port_of(local) == local_port && port_of(remote) == remote_port) {
      found = fd;
      break;
    }
  }
  closedir(folder);
  return found;
}

// Asks without waiting (timeout 0). Unread request data does not count, because POLLIN is not
// requested; a client that has shut down just its sending side does count as gone.
bool peer_closed(int fd) {
  pollfd watch{fd, POLLRDHUP, 0};
  return poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

// Header names compare without regard to case, and the first match wins. A missing header and an
// empty one both give "".
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequal(key, name)) return value;
  }
  return "";
}

FakeAnswer FakeAnswer::held_for(std::chrono::milliseconds wait) const {
  FakeAnswer copy = *this;
  copy.delay = wait;
  return copy;
}

// The body stays whole; write_answer announces `length` instead of the body's size and closes the
// connection after sending it.
FakeAnswer FakeAnswer::cut_off_at(std::size_t length) const {
  FakeAnswer copy = *this;
  copy.announced_length = length;
  return copy;
}

FakeAnswer FakeAnswer::with_header(std::string name, std::string value) const {
  FakeAnswer copy = *this;
  copy.headers.emplace_back(std::move(name), std::move(value));
  return copy;
}

FakeAnswer reply(int status, std::string body) {
  FakeAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

FakeAnswer closed_connection() {
  FakeAnswer answer;
  answer.close_without_answer = true;
  return answer;
}

namespace {

// Every string of a JSON document, in document order.
void collect_strings(const nlohmann::json& value, std::string& out) {
  if (value.is_string()) {
    out += value.get<std::string>();
    out += '\n';
  } else if (value.is_structured()) {
    for (const auto& item : value) collect_strings(item, out);
  }
}

// "@NONCE@" in an answer becomes the nonce of the last begin marker in the request's decoded
// strings (the prompt the fake received), so a script can answer in markers made after it.
std::string with_prompt_nonce(std::string answer, const std::string& request_body) {
  // Most answers hold no placeholder, and for them the request need not be parsed.
  if (answer.find("@NONCE@") == std::string::npos) return answer;
  std::string prompt;
  collect_strings(nlohmann::json::parse(request_body, nullptr, false), prompt);
  const std::string marker = "<<<MRD:BEGIN:";
  const std::size_t at = prompt.rfind(marker);
  // The nonce is the six characters after the marker: "<<<MRD:BEGIN:ab12cd" gives "ab12cd".
  // Without a marker it is empty and the placeholder is simply removed; a body that is not JSON
  // ends the same way, since it yields no strings.
  const std::string nonce =
      at == std::string::npos ? std::string() : prompt.substr(at + marker.size(), 6);
  for (std::size_t found = answer.find("@NONCE@"); found != std::string::npos;
       found = answer.find("@NONCE@", found + nonce.size())) {
    answer.replace(found, 7, nonce);
  }
  return answer;
}

}  // namespace

struct FakeAiServer::State {
  // Set before the listening thread starts and only read afterwards, so the persona, TLS flag,
  // server and port need no lock.
  ApiPersona persona;
  bool tls = false;
  std::unique_ptr<httplib::Server> server;
  int port = 0;
  std::thread thread;
  // Checked by hold_back between its short sleeps, so that a long delay does not hold up the
  // destructor.
  std::atomic<bool> stopping{false};

  mutable std::mutex mu;
  // Guarded by mu
  std::map<FakeRoute, Responder> responders;
  std::vector<RecordedRequest> requests;
  bool dropped = false;

  void handle(FakeRoute route, const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.route = route;
    recorded.method = request.method;
    const std::size_t question = request.target.find('?');
    // For "/v1beta/models?pageSize=5" the path is "/v1beta/models" and the query "pageSize=5";
    // without a question mark the path is the whole target.
    recorded.path = request.target.substr(0, question);
    if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
    for (const auto& [key, value] : request.headers) {
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
          key == "LOCAL_PORT") {
        continue;  // httplib's own notes, not sent by the client
      }
      recorded.headers.emplace_back(key, value);
    }
    recorded.body = request.body;
    Responder responder;
    {
      std::lock_guard lock(mu);
      // Recorded before the answer is made, so a test can see a request that is still being held
      // back.
      requests.push_back(recorded);
      // Copied under the lock and called after its release, so a responder may itself call
      // requests() or respond() without a deadlock.
      if (auto found = responders.find(route); found != responders.end()) responder = found->second;
    }
    FakeAnswer answer = responder ? responder(recorded) : reply(404, "{}");
    answer.body = with_prompt_nonce(std::move(answer.body), recorded.body);
    const int fd = connection_socket(request.local_port, request.remote_port);
    if (!hold_back(fd, answer.delay)) return;
    if (answer.close_without_answer) {
      // Shuts the connection both ways, so what httplib still tries to write for this request does
      // not reach the client.
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
      return;
    }
    write_answer(std::move(answer), response);
  }

  // Waits out `delay`; false when the client went away meanwhile (or the server stops).
  bool hold_back(int fd, std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
      if (stopping) return false;
      if (fd >= 0 && peer_closed(fd)) {
        std::lock_guard lock(mu);
        dropped = true;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static void write_answer(FakeAnswer answer, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (!answer.announced_length) {
      response.set_content(answer.body, answer.content_type.c_str());
      return;
    }
    // httplib calls the provider after this function has returned, so the lambda shares ownership
    // of the body. With body "abc" and an announced length of 10, the client reads three bytes and
    // then the end of the connection.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    response.set_content_provider(
        *answer.announced_length, answer.content_type.c_str(),
        [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0 && !body->empty()) sink.write(body->data(), body->size());
          return false;  // ends the connection short of the announced length
        });
  }
};

FakeAiServer::FakeAiServer(ApiPersona persona, bool tls) : state_(std::make_shared<State>()) {
  // Applies to the whole process and is not undone by the destructor.
  std::signal(SIGPIPE, SIG_IGN);  // a write to a client that went away must not end the test
  state_->persona = persona;
  state_->tls = tls;
  if (tls) {
    state_->server = std::make_unique<httplib::SSLServer>(
        test_ca().server_certificate().c_str(), test_ca().server_key().c_str());
  } else {
    state_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *state_->server;
  // The handlers hold a bare pointer, which stays valid because the destructor joins the listening
  // thread before the state can go.
  State* state = state_.get();
  const auto route = [state](FakeRoute which) {
    return [state, which](const httplib::Request& request, httplib::Response& response) {
      state->handle(which, request, response);
    };
  };
  if (persona == ApiPersona::kOpenAi) {
    server.Post("/v1/chat/completions", route(FakeRoute::kGenerate));
    server.Get("/v1/models", route(FakeRoute::kModels));
    server.Get("/v1/key", route(FakeRoute::kKey));
  } else {
    // httplib reads this as a regular expression, so the model name in the path can be anything.
    server.Post(R"(/v1beta/models/.+:generateContent)", route(FakeRoute::kGenerate));
    server.Get("/v1beta/models", route(FakeRoute::kModels));
  }
  // One request per connection, so a port pair stands for a single request when handle looks up
  // its socket.
  server.set_keep_alive_max_count(1);
  state_->port = server.bind_to_any_port("127.0.0.1");
  // The port is already bound and known here. The wait below returns once the server runs, so that
  // a later stop() finds a running server.
  state_->thread = std::thread([state] { state->server->listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAiServer::~FakeAiServer() {
  // Has to come before the join, which would otherwise wait for held answers to run out their
  // delays.
  state_->stopping = true;
  state_->server->stop();
  state_->thread.join();
}

std::string FakeAiServer::origin() const {
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(state_->port);
}

std::string FakeAiServer::base_url() const {
  return origin() + (state_->persona == ApiPersona::kOpenAi ? "/v1" : "/v1beta");
}

void FakeAiServer::answer(FakeRoute route, FakeAnswer answer) {
  respond(route, [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

// Gives the answers in turn and repeats the last: {A, B} yields A, B, B and so on. An empty list
// yields status 500. The queue has its own mutex because handlers run on several threads and
// State's lock is not held here.
void FakeAiServer::answer_each(FakeRoute route, std::vector<FakeAnswer> answers) {
  auto queue = std::make_shared<std::pair<std::mutex, std::vector<FakeAnswer>>>();
  queue->second = std::move(answers);
  respond(route, [queue](const RecordedRequest&) {
    std::lock_guard lock(queue->first);
    if (queue->second.empty()) return reply(500, "{}");
    FakeAnswer next = queue->second.front();
    if (queue->second.size() > 1) queue->second.erase(queue->second.begin());
    return next;
  });
}

// Replaces the route's earlier script; requests already past their lookup keep the old one.
void FakeAiServer::respond(FakeRoute route, Responder responder) {
  std::lock_guard lock(state_->mu);
  state_->responders[route] = std::move(responder);
}

std::vector<RecordedRequest> FakeAiServer::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

std::size_t FakeAiServer::request_count() const {
  std::lock_guard lock(state_->mu);
  return state_->requests.size();
}

bool FakeAiServer::saw_dropped_connection() const {
  std::lock_guard lock(state_->mu);
  return state_->dropped;
}

// Port 0 in the zeroed address lets the kernel choose a free port, and getsockname reads it back.
// The socket never listens and is closed again, so a connection is refused as long as nobody else
// takes the port.
int unused_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// The extra braces around the message make `choices` an array of one object. The text must be
// valid UTF-8, or dump() throws.
std::string openai_answer_body(std::string_view text, std::string_view model) {
  return nlohmann::json{
      {"model", model},
      {"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}
      .dump();
}

// `candidates` and `parts` are likewise arrays of one object, made by the extra brace level.
std::string gemini_answer_body(std::string_view text, std::string_view finish_reason) {
  return nlohmann::json{{"modelVersion", "gemini-served"},
                        {"candidates",
                         {{{"content", {{"parts", {{{"text", text}}}}, {"role", "model"}}},
                           {"finishReason", finish_reason}}}}}
      .dump();
}

}  // namespace mireudam::testing
