// The real program in its headless bridge mode, as the browser tests start it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "shell/bridge_fixture.h"
#include "support/command_harness.h"
#include "support/headless_program.h"

namespace mireudam::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class HeadlessProgramTest : public ::testing::Test {
 protected:
  pid_t start() {
    fs::remove(tokens_file());
    return testing::start_headless_program(
        {MIREUDAM_EXECUTABLE, dir_.path(), dir_.path() / "local", tokens_file(), {}});
  }

  // The tokens file's content once the program has written it (60 s at most).
  nlohmann::json tokens() { return testing::wait_for_tokens(tokens_file()); }

  static int wait_exit(pid_t pid, std::chrono::seconds wait = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + wait;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static httplib::Result call(const nlohmann::json& tokens, const std::string& window,
                              const std::string& name, const std::string& body) {
    return testing::invoke_program(tokens, window, name, body);
  }

  fs::path tokens_file() const { return dir_.path() / "bridge.json"; }

  testing::TempDir dir_;
};

TEST_F(HeadlessProgramTest, ServesTheBridgeEndsOnQuitAndKeepsItsPort) {
  const pid_t first = start();
  const nlohmann::json first_tokens = tokens();
  EXPECT_EQ(fs::status(tokens_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto status = call(first_tokens, "main", "desktop_status", "{}");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(nlohmann::json::parse(status->body), nlohmann::json({{"shortcut", ""}}));
  auto fullscreen =
      call(first_tokens, "main", "window_control", R"({"input":{"action":"fullscreen"}})");
  ASSERT_TRUE(fullscreen);
  EXPECT_EQ(fullscreen->status, 400);
  EXPECT_EQ(nlohmann::json::parse(fullscreen->body), "데스크톱 창에서만 할 수 있어요.");
  auto quit = call(first_tokens, "main", "window_control", R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->body, "false");
  EXPECT_EQ(wait_exit(first), 0);

  const pid_t second = start();
  const nlohmann::json second_tokens = tokens();
  EXPECT_EQ(second_tokens["port"], first_tokens["port"]);
  EXPECT_NE(second_tokens["tokens"]["main"], first_tokens["tokens"]["main"]);
  auto ended = call(second_tokens, "main", "window_control", R"({"input":{"action":"quit"}})");
  ASSERT_TRUE(ended);
  EXPECT_EQ(wait_exit(second), 0);
}

// An idle keep-alive connection and an open event stream do not hold up the orderly end: the
// program is gone well before its forced end would fire.
TEST_F(HeadlessProgramTest, EndsAtOnceWhileThePageHoldsItsConnections) {
  const pid_t program = start();
  const nlohmann::json program_tokens = tokens();
  const int port = program_tokens["port"].get<int>();
  httplib::Client kept("127.0.0.1", port);
  kept.set_keep_alive(true);
  auto status = kept.Post("/invoke/desktop_status",
                          {{"x-window-token", program_tokens["tokens"]["main"].get<std::string>()}},
                          "{}", "application/json");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  RawConnection stream(port);
  ASSERT_TRUE(
      stream.send(events_request(port, program_tokens["tokens"]["main"].get<std::string>())));

  ASSERT_EQ(::kill(program, SIGTERM), 0);
  EXPECT_EQ(wait_exit(program, std::chrono::seconds(2)), 0);
  EXPECT_TRUE(stream.closes_within(std::chrono::seconds(1)));
}

}  // namespace
}  // namespace mireudam::shell
