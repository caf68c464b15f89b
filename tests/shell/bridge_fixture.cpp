#include "shell/bridge_fixture.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "commands/all_commands.h"
#include "dispatch/command_call.h"

namespace mireudam::shell {
namespace {

using dispatch::CommandContext;
using dispatch::Pool;

// Generous, because a call to the held command gets no answer until the test releases it.
constexpr auto kClientTimeout = std::chrono::seconds(120);

// The commands whose real bodies live in other areas, reduced to what the bridge must carry: a
// call that never runs, and a call that stays open until the test lets it go.
void register_stand_ins(dispatch::CommandRegistry& registry, std::shared_ptr<StandIns> stand_ins) {
  // The handlers keep their own shared pointer, so the counters and the lock live as long as a
  // handler that may use them.
  registry.add("chat_turn", Pool::kLong, [stand_ins](CommandContext&) -> dispatch::CommandDone<> {
    ++stand_ins->chat_turn_runs;
    return {};
  });
  registry.add("ai_run", Pool::kLong, [stand_ins](CommandContext&) -> dispatch::CommandDone<> {
    // Counted before the wait, so once the counter reaches n, a test knows that n calls have
    // entered the handler.
    ++stand_ins->long_calls_started;
    std::unique_lock<std::mutex> lock(stand_ins->mu);
    // The flag is never set back, so after the release later calls of this command return at once.
    stand_ins->released_cv.wait(lock, [&] { return stand_ins->released; });
    return {};
  });
}

}  // namespace

Result<nlohmann::json> RecordingFunctions::open_dialog(const nlohmann::json&) {
  return nlohmann::json("/picked/file.pdf");
}

Result<nlohmann::json> RecordingFunctions::save_dialog(const nlohmann::json&) {
  // A null value is still a success, not an error.
  return nlohmann::json();
}

Result<void> RecordingFunctions::open_url(const std::string& url) {
  // Calls come in on threads other than the one that reads the list through opened().
  std::lock_guard<std::mutex> lock(mu_);
  opened_.push_back(url);
  return {};
}

Result<void> RecordingFunctions::window_function(std::string_view, ShellFunction) { return {}; }

std::vector<std::string> RecordingFunctions::opened() {
  std::lock_guard<std::mutex> lock(mu_);
  return opened_;
}

void StandIns::release_long_calls() {
  {
    // Setting the flag under the mutex closes the gap between a waiter's check of the flag and its
    // sleep; without it the notification could fall into that gap and be lost.
    std::lock_guard<std::mutex> lock(mu);
    released = true;
  }
  released_cv.notify_all();
}

BridgeFixture::BridgeFixture() : stand_ins_(std::make_shared<StandIns>()) {
  testing::HarnessOptions options;
  options.events = &streams_;
  options.register_commands = [stand_ins = stand_ins_](dispatch::CommandRegistry& registry) {
    commands::register_class_commands(registry);
    commands::register_student_commands(registry);
    commands::register_roster_commands(registry);
    commands::register_note_commands(registry);
    commands::register_window_commands(registry);
    commands::register_memo_commands(registry);
    commands::register_desktop_commands(registry);
    commands::register_upload_commands(registry);
    register_stand_ins(registry, stand_ins);
  };
  harness_ = std::make_unique<testing::CommandHarness>(std::move(options));
  // Reaches the harness through `this` at each call, so harness_ must stay set until the bridge is
  // gone.
  shell::InvokeHandler handler = [this](dispatch::CommandCall call,
                                      std::function<void(dispatch::CommandReply)> reply) {
    harness_->dispatcher().dispatch(std::move(call), std::move(reply));
  };
  BridgeOptions bridge_options;
  bridge_options.page = &test_page();
  bridge_ = std::make_unique<Bridge>(handler, streams_, functions_, random_, bridge_options);
  auto started = bridge_->start();
  // A failed start is recorded as a test failure and construction goes on; the ASSERT macros
  // return from the function and cannot be used in a constructor.
  EXPECT_TRUE(started) << (started ? "" : started.error());
}

// The bridge first: it ends the streams and waiting calls before the commands go.
BridgeFixture::~BridgeFixture() {
  stand_ins_->release_long_calls();
  bridge_.reset();
  harness_.reset();
}

httplib::Result BridgeFixture::invoke(std::string_view window, std::string_view name,
                                      std::string body, httplib::Headers headers,
                                      std::string content_type) {
  httplib::Client client("127.0.0.1", port());
  client.set_read_timeout(kClientTimeout);
  // Added to the caller's headers, not put in place of them: a caller that wants to send its own
  // token passes an empty window.
  if (!window.empty()) headers.emplace(std::string(kWindowTokenHeader), token(window));
  return client.Post(("/invoke/" + std::string(name)).c_str(), headers, body, content_type.c_str());
}

httplib::Result BridgeFixture::get(std::string_view path, httplib::Headers headers) {
  httplib::Client client("127.0.0.1", port());
  client.set_read_timeout(kClientTimeout);
  return client.Get(std::string(path).c_str(), headers);
}

StreamReader::StreamReader(int port, std::string token)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
  // The stream may stay silent for long stretches, and a read timeout would end it.
  client_->set_read_timeout(std::chrono::seconds(600));
  // Get() returns when the stream ends, so it needs its own thread. The client is built before the
  // thread starts, and the thread uses it until the join.
  thread_ = std::thread([this, token = std::move(token)] {
    client_->Get("/events", {{std::string(kWindowTokenHeader), token}},
                 [this](const char* data, std::size_t size) {
                   {
                     std::lock_guard<std::mutex> lock(mu_);
                     text_.append(data, size);
                   }
                   changed_.notify_all();
                   return true;
                 });
  });
}

StreamReader::~StreamReader() {
  // Breaks off the running Get(); without it the join would wait for the server to end the stream.
  client_->stop();
  thread_.join();
}

bool StreamReader::wait_for(std::string_view text) {
  std::unique_lock<std::mutex> lock(mu_);
  // Searches all text received so far, so it also finds text that came before the call or arrived
  // split over several pieces.
  return changed_.wait_for(lock, std::chrono::seconds(30),
                           [&] { return text_.find(text) != std::string::npos; });
}

std::string StreamReader::text() {
  std::lock_guard<std::mutex> lock(mu_);
  return text_;
}

RawConnection::RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_);
    // Marks the connection as unusable: send() then returns false, and closes_within() returns
    // true without waiting.
    socket_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (socket_ >= 0) ::close(socket_);
}

bool RawConnection::send(std::string_view text) {
  while (socket_ >= 0 && !text.empty()) {
    // May take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the test process.
    const ssize_t sent = ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return socket_ >= 0;
}

bool RawConnection::closes_within(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  while (socket_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{socket_, POLLIN, 0};
    // Clamped to 0 because a negative timeout makes poll wait without limit.
    if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0) {
      // Zero is an orderly close and a negative value an error such as a reset; both count as
      // closed. Received bytes are dropped, and the wait goes on towards the same deadline.
      if (::recv(socket_, buffer, sizeof buffer, 0) <= 0) return true;
      continue;
    }
    if (left.count() <= 0) return false;
  }
  return true;
}

std::string events_request(int port, std::string_view token) {
  return fmt::format("GET /events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}: {}\r\n\r\n", port,
                     kWindowTokenHeader, token);
}

}  // namespace mireudam::shell
