/*
 * Starts and stops the tool server and owns its threads. start_tool_server binds the port, fixes
 * the shared state and creates Running, whose accept thread gives each connection a thread of its
 * own. Calls flow from those threads through the queue's sender to the receiver held by
 * ToolServer. A single stop source ends everything: it has to fire before Running is destroyed,
 * since that destructor waits for the accept thread, which in turn joins the connection threads.
 */
#include "mcp/tool_server.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "mcp/connection.h"
#include "platform/random.h"

namespace mireudam::mcp {
namespace {

constexpr std::string_view kLogTarget = "mireudam::mcp::tool_server";
// How often the accept loop looks at `stop` and at connections that have ended.
constexpr auto kAcceptSlice = std::chrono::milliseconds(100);
// The pause after a failed accept, so a lasting failure (no descriptors left) does not spin.
constexpr auto kAcceptErrorPause = std::chrono::milliseconds(100);

// 128 bits from the secure source as 32 lower-case hexadecimal digits.
std::string random_token() {
  std::array<std::uint8_t, 16> bytes{};
  platform::SystemRandom().fill(bytes);
  std::string text;
  text.reserve(32);
  // Two digits per byte keep the length at 32: byte 10 gives "0a", not "a".
  for (const auto byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

}  // namespace

// The accept loop and the connection threads it started.
class ToolServer::Running {
 public:
  Running(platform::TcpListener listener, std::shared_ptr<const ToolServerState> state,
          std::stop_token stop)
      : connections_(std::move(state)) {
    accept_thread_ = std::thread([this, stop, owned = std::move(listener)]() mutable {
      accept_loop(std::move(owned), stop);
    });
  }
  ~Running() {
    // Joins without requesting a stop, so it blocks until someone else has fired the source.
    if (accept_thread_.joinable()) accept_thread_.join();
  }
  // The threads hold `this`, so the object has to stay where it was built.
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  struct Worker {
    std::thread thread;
    // Set once serve() has returned. Shared with the thread, which starts before its Worker entry
    // exists.
    std::shared_ptr<std::atomic<bool>> done;
  };

  void accept_loop(platform::TcpListener listener, std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto next = listener.accept(kAcceptSlice);
      // Runs on each pass, after idle slices and failed accepts too, so ended threads do not pile
      // up while no one connects.
      reap(false);
      // A connection accepted just as `stop` fired is dropped here unserved.
      if (stop.stop_requested()) break;
      if (!next) {
        log::warn(kLogTarget,
                  fmt::format("도구 서버: 연결을 받지 못했습니다: {}", next.error().describe()));
        std::this_thread::sleep_for(kAcceptErrorPause);
        continue;
      }
      // An empty value without an error means no connection came within the slice.
      if (*next) start(std::move(**next), stop);
    }
    // `stop` has shut every connection; the port is released before their threads are joined.
    { const platform::TcpListener closing = std::move(listener); }
    reap(true);
  }

  void start(platform::TcpConnection connection, std::stop_token stop) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread([this, done, stop, owned = std::move(connection)]() mutable {
        connections_.serve(std::move(owned), stop);
        done->store(true);
      });
      workers_.push_back(Worker{std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
      // No thread to be had: the connection was dropped with the lambda.
    }
  }

  void reap(bool all) {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
      if (all || worker->done->load()) {
        // Needed before the erase: destroying a std::thread that is still joinable ends the
        // process.
        worker->thread.join();
        worker = workers_.erase(worker);
      } else {
        ++worker;
      }
    }
  }

  ConnectionServer connections_;
  std::list<Worker> workers_;  // the accept thread's alone
  std::thread accept_thread_;
};

std::vector<std::string> callable_tool_names(const nlohmann::json& tools) {
  std::vector<std::string> names;
  if (!tools.is_array()) return names;
  for (const auto& tool : tools) {
    if (!tool.is_object()) continue;
    const auto name = tool.find("name");
    // Definitions without a string name are skipped here but still appear in "tools/list", which
    // sends `tools` as handed in.
    if (name != tool.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

ToolServer::ToolServer(std::string url_text, platform::SocketAddress bound, CallReceiver receiver,
                       std::unique_ptr<Running> running)
    : url(std::move(url_text)),
      address(std::move(bound)),
      calls(std::move(receiver)),
      running_(std::move(running)) {}

// Running lives on the heap, so its threads are undisturbed by a move. The moved-from server has
// no stop state and a null running_, which makes its destructor do nothing.
ToolServer::ToolServer(ToolServer&&) noexcept = default;

ToolServer::~ToolServer() {
  // Must come before the reset, which waits for threads that end on this signal.
  stop.request_stop();
  running_.reset();
}

Result<ToolServer, platform::OsError> start_tool_server(nlohmann::json tools) {
  auto listener = platform::TcpListener::open_loopback();
  if (!listener) return fail(std::move(listener).error());
  const std::uint16_t port = listener->port();
  const std::string path = "/mcp/" + random_token();
  // Read before `tools` is moved into the state below; `path` is copied there because the URL
  // needs it afterwards.
  auto names = callable_tool_names(tools);
  auto [sender, receiver] = make_call_queue(kCallQueueCapacity);
  auto state = std::make_shared<const ToolServerState>(
      ToolServerState{path, std::move(names), random_token(), std::move(tools), std::move(sender)});
  std::stop_source stop;
  auto running = std::make_unique<ToolServer::Running>(std::move(*listener), std::move(state),
                                                       stop.get_token());
  ToolServer server(fmt::format("http://127.0.0.1:{}{}", port, path),
                    platform::SocketAddress{"127.0.0.1", port}, std::move(receiver),
                    std::move(running));
  // Replaces the source the constructor made with the one whose token the accept thread watches.
  // Otherwise firing `server.stop` would reach no thread and the destructor would wait forever.
  server.stop = std::move(stop);
  return server;
}

}  // namespace mireudam::mcp
