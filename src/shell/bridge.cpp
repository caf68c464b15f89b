#include "shell/internal/bridge.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "base/atomic_writer.h"
#include "base/log.h"
#include "dispatch/command_call.h"
#include "dispatch/command_registry.h"
#include "json/json_read.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/random.h"
#include "platform/socket_options.h"
#include "platform/system_info.h"
#include "shell/internal/content_policy.h"

namespace mireudam::shell {
namespace {

constexpr std::string_view kTarget = "mireudam::shell::bridge";
constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kUploadChunk = "upload_chunk";
constexpr auto kStreamIdle = std::chrono::seconds(15);

std::string json_sentence(std::string_view sentence) {
  return nlohmann::json(std::string(sentence)).dump();
}

// Sets the answer's body as it is. The HTTP library compresses a whole text body for a client
// that accepts it, Brotli at its slowest level included (1.6 s for the page's script, 40 ms for
// a 7 KB answer), which over the loopback costs far more than it saves; a body given through a
// sized content provider goes out unchanged, with its length.
void set_body(httplib::Response& response, std::string body, const std::string& content_type) {
  if (body.empty()) {
    response.set_content(std::move(body), content_type);
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(body));
  response.set_content_provider(
      shared->size(), content_type,
      [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(shared->data() + offset, length);
      });
}

void answer_json(httplib::Response& response, int status, std::string json_text) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  set_body(response, std::move(json_text), "application/json");
}

std::optional<int> read_port(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  auto text = platform::read_file(file);
  if (!text) return std::nullopt;
  int port = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  auto [at, error] = std::from_chars(begin, end, port);
  if (error != std::errc() || port <= 0 || port > 65535) return std::nullopt;
  return port;
}

std::string hex_nonce(util::RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  random.fill(bytes);
  std::string text;
  for (std::uint8_t byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

// One call waiting for the dispatcher's reply on a server thread.
struct PendingReply {
  std::mutex mu;
  std::condition_variable done;
  std::optional<dispatch::CommandReply> reply;
};

}  // namespace

Result<void> write_bridge_tokens_file(const Bridge& bridge) {
  auto path = platform::environment_variable(kTokensFileVariable);
  if (!path) return {};
  nlohmann::ordered_json text;
  text["port"] = bridge.port();
  for (const WindowTokens::Entry& entry : bridge.tokens().entries()) {
    text["tokens"][entry.label] = entry.token;
  }
  // A test follows the program across a restart by it.
  text["pid"] = static_cast<std::int64_t>(platform::process_id());
  if (auto written = base::atomic_write(*path, text.dump()); !written) {
    return fail(fmt::format("창 열쇠 파일을 쓰지 못했어요: {}", written.error().describe()));
  }
  return {};
}

std::filesystem::path bridge_port_file(const std::filesystem::path& data_root) {
  return data_root / "bridge-port.txt";
}

class Bridge::Server {
 public:
  Server(shell::InvokeHandler commands, DesktopFunctions& functions, util::RandomSource& random,
         const WindowTokens& tokens, EventStreams& events, const PageTable& page,
         std::size_t threads)
      : commands_(std::move(commands)),
        functions_(functions),
        random_(random),
        tokens_(tokens),
        events_(events),
        page_(page) {
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Address reuse only: a restart may bind the port again at once, but no other socket may
    // share it while we hold it. No delay on sends, which the accepted connections inherit.
    http_.set_socket_options([](socket_t socket) {
      platform::allow_address_reuse(socket);
      platform::send_without_delay(socket);
    });
    http_.set_payload_max_length(kJsonBodyLimit);
    // Requests between their routing and the end of their answer's writing (the logger runs
    // once the answer is written), so that the stop lets those answers out before it ends the
    // connections' reading side: the server writes nothing on a connection whose reading side
    // has ended.
    http_.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response&) {
          std::lock_guard<std::mutex> lock(in_flight_mu_);
          in_flight_.insert(&request);
          return httplib::Server::HandlerResponse::Unhandled;
        });
    http_.set_logger([this](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard<std::mutex> lock(in_flight_mu_);
      in_flight_.erase(&request);
    });
    http_.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
      serve_events(request, response);
    });
    http_.Post("/invoke/(.+)", [this](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& reader) {
      serve_invoke(request, response, reader);
    });
    http_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      serve_page(request, response);
    });
  }

  Result<int> bind(std::optional<int> wanted) {
    if (wanted && http_.bind_to_port(std::string(kLoopback), *wanted)) {
      port_ = *wanted;
    } else {
      const int port = http_.bind_to_any_port(std::string(kLoopback));
      if (port <= 0) return fail(std::string("no loopback port could be bound"));
      port_ = port;
    }
    host_ = fmt::format("{}:{}", kLoopback, port_);
    origin_ = fmt::format("http://{}", host_);
    listener_ = std::thread([this] {
      http_.listen_after_bind();
      listen_ended_ = true;
    });
    // A stop before the loop runs would be missed by the server and the loop would never end:
    // hand the bridge out only once it listens (or has already given up).
    while (!http_.is_running() && !listen_ended_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port_;
  }

  void stop() {
    // A call that is answering right now (window_control quit, say) gets its answer out first.
    for (int i = 0; i < 100 && has_pending(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopping_ = true;
    events_.close_all();
    {
      std::lock_guard<std::mutex> lock(pending_mu_);
      for (const auto& pending : pending_) {
        // Under the call's own lock, so a waiter between its check and its wait is not missed.
        std::lock_guard<std::mutex> call_lock(pending->mu);
        pending->done.notify_all();
      }
    }
    // Answers still being written (the reply of window_control quit, say) get out first.
    for (int i = 0; i < 200 && has_answers_in_flight(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    http_.stop();
    // Idle keep-alive connections would hold their threads, and with them this join, until
    // their wait runs out: end their reading side now (an answer still being written gets out).
    platform::end_reading_of_connections(port_);
    if (listener_.joinable()) listener_.join();
  }

 private:
  // Host and Origin, each judged whole: a second Host is a malformed request (400), a second
  // Origin is as foreign as another one. On refusal the response is filled in.
  bool admit_origin(const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value_count("Host") > 1) {
      answer_json(response, 400, json_sentence("요청의 Host가 둘 이상이에요."));
      return false;
    }
    if (request.get_header_value("Host") != host_) {
      answer_json(response, 403, json_sentence("이 주소로는 미르담에 닿을 수 없어요."));
      return false;
    }
    const std::size_t origins = request.get_header_value_count("Origin");
    if (origins > 1 || (origins == 1 && request.get_header_value("Origin") != origin_)) {
      answer_json(response, 403, json_sentence("미르담 화면이 아닌 곳에서 온 요청이에요."));
      return false;
    }
    return true;
  }

  std::optional<std::string_view> admit_window(const httplib::Request& request,
                                               httplib::Response& response) {
    const std::string token = request.get_header_value(std::string(kWindowTokenHeader));
    std::optional<std::string_view> window = tokens_.window_of(token);
    if (!window) {
      answer_json(response, 401,
                  json_sentence("창을 확인하지 못했어요. 미르담을 다시 열어 주세요."));
    }
    return window;
  }

  void serve_events(const httplib::Request& request, httplib::Response& response) {
    if (!admit_origin(request, response)) return;
    auto window = admit_window(request, response);
    if (!window) return;
    auto stream = events_.open(*window);
    response.set_header("Cache-Control", "no-store");
    response.set_header("Connection", "close");
    response.set_chunked_content_provider(
        "text/event-stream",
        [stream](std::size_t, httplib::DataSink& sink) {
          std::optional<std::string> text = stream->next(kStreamIdle);
          if (!text) {
            // An ended stream (closed by the window's newer one, or by stop()) gives its server
            // thread back at once: the server would keep the connection for the keep-alive wait
            // despite "Connection: close", but a provider that gives up makes it close it.
            sink.done();
            return false;
          }
          return sink.write(text->data(), text->size());
        },
        [this, stream](bool) { events_.release(stream); });
  }

  void serve_invoke(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) {
    if (!admit_origin(request, response)) return;
    auto window = admit_window(request, response);
    if (!window) return;
    const std::string name = request.matches[1];
    std::optional<ShellFunction> function;
    if (name.starts_with(kShellFunctionPrefix)) {
      auto admitted = admit_shell_function(name, *window);
      if (!admitted) return answer_json(response, 403, json_sentence(admitted.error()));
      function = *admitted;
    }
    auto body = read_body(request, response, reader,
                          name == kUploadChunk ? kChunkBodyLimit : kJsonBodyLimit);
    if (!body) return;
    if (function) return run_shell_function(*function, name, *window, *body, response);
    run_command(request, name, *window, std::move(*body), response);
  }

  // The body, read only while it stays within `limit`; none (413 answered) past it.
  std::optional<std::string> read_body(const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader, std::size_t limit) {
    const std::string declared = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    if (!declared.empty()) {
      auto [at, error] =
          std::from_chars(declared.data(), declared.data() + declared.size(), length);
      if (error != std::errc()) length = limit + 1;
    }
    std::string body;
    bool too_large = length > limit;
    if (!too_large) {
      body.reserve(length);
      reader([&](const char* data, std::size_t size) {
        if (body.size() + size > limit) {
          too_large = true;
          return false;
        }
        body.append(data, size);
        return true;
      });
    }
    if (too_large) {
      response.set_header("Connection", "close");
      answer_json(response, 413, json_sentence("보낸 내용이 너무 커서 받을 수 없어요."));
      return std::nullopt;
    }
    return body;
  }

  static Result<nlohmann::json, std::string> parse_arguments(std::string_view name,
                                                             std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    // A key given twice is refused before any command reads its arguments: which of its values
    // was meant would be a guess.
    auto parsed = json::parse_text_unique_keys(body);
    if (!parsed) {
      return fail(fmt::format("invalid args for command `{}`: {}", name, parsed.error().text()));
    }
    return std::move(parsed).value();
  }

  void run_shell_function(ShellFunction function, std::string_view name, std::string_view window,
                          std::string_view body, httplib::Response& response) {
    auto args = parse_arguments(name, body);
    if (!args) return answer_json(response, 400, json_sentence(args.error()));
    auto answer = call_shell_function(functions_, function, window, *args);
    if (!answer) return answer_json(response, 400, json_sentence(answer.error()));
    answer_json(response, 200, answer->dump());
  }

  void run_command(const httplib::Request& request, const std::string& name,
                   std::string_view window, std::string body, httplib::Response& response) {
    dispatch::CommandCall call;
    call.name = name;
    call.window = std::string(window);
    call.origin = dispatch::PageOrigin::kLocal;
    if (name == kUploadChunk) {
      std::string type = request.get_header_value("Content-Type");
      std::transform(type.begin(), type.end(), type.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      call.json_body = type.starts_with("application/json");
      call.raw_body = std::move(body);
      for (const char* header : {"x-token", "x-offset"}) {
        if (request.has_header(header)) {
          call.headers.push_back({header, request.get_header_value(header)});
        }
      }
    } else {
      auto args = parse_arguments(name, body);
      if (!args) return answer_json(response, 400, json_sentence(args.error()));
      call.args = std::move(*args);
    }
    if (!commands_) {
      return answer_json(response, 400, json_sentence("명령을 받을 준비가 되지 않았어요."));
    }
    std::optional<dispatch::CommandReply> reply = wait_for(std::move(call));
    if (!reply) {
      return answer_json(response, 503, json_sentence("미르담이 끝나는 중이에요."));
    }
    // The dispatcher holds the permission table; its refusal is the page's 403.
    if (reply->is_refused()) return answer_json(response, 403, std::move(*reply).take_json());
    if (reply->is_bytes()) {
      response.status = 200;
      response.set_header("Cache-Control", "no-store");
      set_body(response, std::move(*reply).take_json(), "application/octet-stream");
      return;
    }
    const int status = reply->ok() ? 200 : 400;
    answer_json(response, status, std::move(*reply).take_json());
  }

  // Hands the call to the dispatcher and waits for its one reply; none when the bridge stops
  // first (the reply, when it comes, then goes nowhere).
  std::optional<dispatch::CommandReply> wait_for(dispatch::CommandCall call) {
    auto pending = std::make_shared<PendingReply>();
    {
      std::lock_guard<std::mutex> lock(pending_mu_);
      pending_.push_back(pending);
    }
    commands_(std::move(call), [pending](dispatch::CommandReply reply) {
      std::lock_guard<std::mutex> lock(pending->mu);
      pending->reply = std::move(reply);
      pending->done.notify_all();
    });
    std::optional<dispatch::CommandReply> reply;
    {
      std::unique_lock<std::mutex> lock(pending->mu);
      pending->done.wait(lock, [&] { return pending->reply.has_value() || stopping_.load(); });
      reply = std::move(pending->reply);
    }
    std::lock_guard<std::mutex> lock(pending_mu_);
    std::erase(pending_, pending);
    return reply;
  }

  void serve_page(const httplib::Request& request, httplib::Response& response) {
    if (!admit_origin(request, response)) return;
    const PageFile* file = resolve_page_file(page_, request.path);
    if (file == nullptr) {
      response.status = 404;
      return;
    }
    auto bytes = decompress_page_file(*file);
    if (!bytes) {
      log::error(kTarget, "화면 파일을 풀지 못했습니다",
                 {{"key", file->key}, {"reason", bytes.error()}});
      response.status = 500;
      return;
    }
    response.set_header("X-Content-Type-Options", "nosniff");
    if (is_html_key(file->key)) {
      const std::string nonce = hex_nonce(random_);
      response.set_header("Content-Security-Policy",
                          served_policy(kConfiguredPolicy, nonce, page_.script_hashes));
      response.set_header("Cache-Control", "no-store");
      set_body(response, with_style_nonce(*bytes, nonce), std::string(page_mime_type(file->key)));
      return;
    }
    set_body(response, std::move(*bytes), std::string(page_mime_type(file->key)));
  }

  bool has_answers_in_flight() {
    std::lock_guard<std::mutex> lock(in_flight_mu_);
    return !in_flight_.empty();
  }

  bool has_pending() {
    std::lock_guard<std::mutex> lock(pending_mu_);
    return !pending_.empty();
  }

  // Fixed after construction
  const shell::InvokeHandler commands_;
  DesktopFunctions& functions_;
  util::RandomSource& random_;
  const WindowTokens& tokens_;
  EventStreams& events_;
  const PageTable& page_;
  // Fixed after bind()
  int port_ = 0;
  std::string host_;
  std::string origin_;

  std::atomic<bool> stopping_{false};
  std::mutex pending_mu_;
  std::vector<std::shared_ptr<PendingReply>> pending_;  // guarded by pending_mu_
  std::mutex in_flight_mu_;
  std::set<const httplib::Request*> in_flight_;  // guarded by in_flight_mu_
  httplib::Server http_;
  std::thread listener_;
  std::atomic<bool> listen_ended_{false};
};

Bridge::Bridge(shell::InvokeHandler commands, EventStreams& events, DesktopFunctions& functions,
               util::RandomSource& random, BridgeOptions options)
    : tokens_(random, {kMainWindow, kMemoWindow}), options_(std::move(options)), events_(events) {
  const PageTable& page = options_.page != nullptr ? *options_.page : embedded_page();
  server_ = std::make_unique<Server>(std::move(commands), functions, random, tokens_, events_, page,
                                     options_.threads);
}

Bridge::~Bridge() { stop(); }

Result<void> Bridge::start() {
  auto bound = server_->bind(read_port(options_.port_file));
  if (!bound) return fail(fmt::format("화면 연결을 열지 못했어요: {}", bound.error()));
  const std::optional<int> kept = read_port(options_.port_file);
  port_ = *bound;
  if (!options_.port_file.empty() && kept != port_) {
    if (auto written = base::atomic_write(options_.port_file, fmt::format("{}\n", port_));
        !written) {
      log::warn(kTarget, "화면 연결 포트를 기록하지 못했습니다",
                {{"reason", written.error().describe()}});
    }
  }
  log::info(kTarget, "화면 연결 열림", {{"port", port_}});
  return {};
}

void Bridge::stop() {
  if (server_) server_->stop();
}

std::string Bridge::window_url(std::string_view label) const {
  const std::string_view page = label == kMemoWindow ? "/index.html?window=memo" : "/index.html";
  return fmt::format("http://{}:{}{}#token={}&shell=desktop", kLoopback, port_, page,
                     tokens_.token_of(label));
}

}  // namespace mireudam::shell
