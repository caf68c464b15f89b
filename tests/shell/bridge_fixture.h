// A page bridge over the real dispatcher on a temporary data root, serving the test page, with
// loopback HTTP helpers. The shell functions are recorded; a few commands whose areas the bridge
// does not depend on are stand-ins (see bridge_fixture.cpp). One test thread drives it; the
// helpers may also be called from threads of the test.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "shell/internal/bridge.h"
#include "shell/internal/event_streams.h"
#include "shell/internal/shell_functions.h"
#include "support/command_harness.h"

namespace mireudam::shell {

const PageTable& test_page();  // generated from tests/fixtures/page

class RecordingFunctions final : public DesktopFunctions {
 public:
  Result<nlohmann::json> open_dialog(const nlohmann::json& options) override;
  Result<nlohmann::json> save_dialog(const nlohmann::json& options) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> window_function(std::string_view window, ShellFunction function) override;

  std::vector<std::string> opened();

 private:
  std::mutex mu_;
  std::vector<std::string> opened_;  // guarded by mu_
};

// What the stand-in commands saw and how the long one is held.
struct StandIns {
  std::atomic<int> chat_turn_runs{0};
  std::atomic<int> long_calls_started{0};
  std::mutex mu;
  std::condition_variable released_cv;
  bool released = false;  // guarded by mu

  void release_long_calls();
};

class BridgeFixture {
 public:
  BridgeFixture();
  ~BridgeFixture();

  int port() const { return bridge_->port(); }
  const std::string& token(std::string_view window) const {
    return bridge_->tokens().token_of(window);
  }
  StandIns& stand_ins() { return *stand_ins_; }
  RecordingFunctions& functions() { return functions_; }
  EventStreams& streams() { return streams_; }
  testing::CommandHarness& harness() { return *harness_; }

  // POST /invoke/<name> from `window` (no token header for an empty window).
  httplib::Result invoke(std::string_view window, std::string_view name, std::string body = "{}",
                         httplib::Headers headers = {},
                         std::string content_type = "application/json");
  httplib::Result get(std::string_view path, httplib::Headers headers = {});

 private:
  std::shared_ptr<StandIns> stand_ins_;
  EventStreams streams_;
  std::unique_ptr<testing::CommandHarness> harness_;
  RecordingFunctions functions_;
  platform::SystemRandom random_;
  std::unique_ptr<Bridge> bridge_;
};

// Reads one window's event stream on a thread of its own until the bridge ends it.
class StreamReader {
 public:
  StreamReader(int port, std::string token);
  ~StreamReader();
  // Waits up to 30 s for `text` to appear in the stream; true when it did.
  bool wait_for(std::string_view text);
  std::string text();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string text_;  // guarded by mu_
  std::unique_ptr<httplib::Client> client_;
  std::thread thread_;
};

// One loopback connection driven by hand, for tests that hold many connections open at once:
// it sends what it is given and never reads unless asked.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool send(std::string_view text);
  // Reads until the server closes the connection; false when it is still open after `wait`.
  bool closes_within(std::chrono::milliseconds wait);

 private:
  int socket_ = -1;
};

// The request that opens the event stream of the window holding `token`.
std::string events_request(int port, std::string_view token);

}  // namespace mireudam::shell
