#include "aisetup/login_console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log_capture.h"
#include "platform/console_window.h"
#include "support/command_harness.h"
#include "support/recording_event_sink.h"

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage::ProviderId;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Connect windows through a terminal stand-in that runs the wrapper line itself, with our real
// executable in its wrapper mode and the fake tool installed as codex and claude.
class LoginConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(bin_);
    fs::create_directories(status_);
    fs::create_directories(fallback_);
    fs::permissions(status_, fs::perms::owner_all);
    fs::copy_file(MIREUDAM_FAKE_TOOL, bin_ / "codex");
    fs::copy_file(MIREUDAM_FAKE_TOOL, bin_ / "claude");
  }

  void script(const std::string& tool, const std::string& text) {
    std::ofstream(bin_ / (tool + ".script")) << text;
  }

  std::shared_ptr<ConsoleHub> hub(std::string home_value = "") {
    env_ = std::make_unique<FixedEnvironment>(
        ChildEnv{{"HOME", home_value.empty() ? home_.string() : home_value},
                 {"PATH", bin_.string()},
                 {"DISPLAY", ":7"},
                 {"GITHUB_TOKEN", "ghp_secret"},
                 {"NODE_OPTIONS", "--require /tmp/evil.js"}});
    ConsoleServices services;
    services.executable = MIREUDAM_EXECUTABLE;
    services.status_folder = status_;
    services.fallback_work_dir = fallback_;
    services.environment = env_.get();
    services.wrapper_start_grace = 2s;
    services.launcher = [this](const TerminalRequest& request)
        -> Result<platform::Child, std::string> {
      if (launcher_error_) return fail(*launcher_error_);
      last_request_ = request;
      platform::ChildLaunch launch;
      launch.program = request.argv.front();
      launch.args.assign(request.argv.begin() + 1, request.argv.end());
      launch.work_dir = request.work_dir;
      launch.env = request.env;
      launch.output_pipes = false;
      launch.kind = platform::ChildKind::kPlain;
      auto child = platform::start_child(std::move(launch));
      if (!child) return fail(child.error().os.describe());
      last_pid_ = child->pid();
      return std::move(*child);
    };
    services.snapshot = [this] {
      ToolsSnapshot snapshot;
      snapshot.codex = CliCandidate{bin_ / "codex", {}, CandidateSource::kPath};
      snapshot.claude = CliCandidate{bin_ / "claude", {}, CandidateSource::kPath};
      if (with_node_) {
        snapshot.node = bin_ / "node";
        snapshot.npm_cli = bin_ / "npm-cli.js";
        snapshot.home = home_;
      }
      return snapshot;
    };
    services.open_page = [this](const std::string& url) -> Result<void, std::string> {
      opened_pages_.push_back(url);
      return {};
    };
    services.forget_status = [this](ProviderId provider) {
      forgotten_.fetch_add(provider == ProviderId::kCodexCli ? 1 : 100);
    };
    services.events = &events_;
    return std::make_shared<ConsoleHub>(std::move(services));
  }

  bool wait_for_events(std::size_t count) {
    return wait_until([&] { return events_.events().size() >= count; });
  }

  testing::TempDir temp_;
  fs::path home_ = temp_.path() / "home";
  fs::path bin_ = temp_.path() / "bin";
  fs::path status_ = temp_.path() / "status";
  fs::path fallback_ = temp_.path() / "private-temp";
  std::unique_ptr<FixedEnvironment> env_;
  std::optional<std::string> launcher_error_;
  bool with_node_ = false;
  TerminalRequest last_request_;
  std::atomic<int> last_pid_{-1};
  std::vector<std::string> opened_pages_;
  std::atomic<int> forgotten_{0};
  testing::RecordingEventSink events_;
};

TEST_F(LoginConsoleTest, ConnectOpensOneWindowPerPairAndReportsItsEnd) {
  script("codex", "record " + (temp_.path() / "record").string() + "\nsleep 800\nexit 1\n");
  script("claude", "sleep 800\nexit 0\n");
  auto consoles = hub();
  log::ScopedCapture capture;

  auto view = consoles->connect(ProviderId::kCodexCli, SetupAction::kLogin);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ((*view)["kind"], "window");
  EXPECT_EQ(last_request_.title, "미르담 · Codex 로그인");
  auto again = consoles->connect(ProviderId::kCodexCli, SetupAction::kLogin);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, AiErrorCode::kProcessFailed);
  EXPECT_EQ(again.error().message, "이미 열린 창이 있어요. 그 창에서 마저 진행해 주세요.");
  EXPECT_FALSE(again.error().retryable);
  EXPECT_EQ(again.error().action, std::nullopt);
  // Another provider's login and this provider's install are other windows.
  ASSERT_TRUE(consoles->connect(ProviderId::kClaudeCli, SetupAction::kLogin));
  with_node_ = true;
  fs::copy_file(MIREUDAM_FAKE_TOOL, bin_ / "node");
  std::ofstream(bin_ / "npm-cli.js") << "sleep 300\nexit 0\n";  // the fake node runs it
  auto install = consoles->connect(ProviderId::kCodexCli, SetupAction::kInstall);
  ASSERT_TRUE(install) << install.error().message;
  EXPECT_EQ((*install)["kind"], "window");
  EXPECT_EQ(last_request_.title, "미르담 · Codex 설치");
  EXPECT_TRUE(consoles->is_open(ProviderId::kCodexCli, SetupAction::kLogin));

  ASSERT_TRUE(wait_for_events(3));
  const auto sent = events_.events();
  std::set<std::string> payloads;
  for (const auto& event : sent) {
    EXPECT_EQ(event.event, "ai:connect-done");
    payloads.insert(event.payload);
  }
  EXPECT_TRUE(payloads.contains(R"({"provider":"codex-cli","action":"login","ok":false})"));
  EXPECT_TRUE(payloads.contains(R"({"provider":"claude-cli","action":"login","ok":true})"));
  EXPECT_TRUE(payloads.contains(R"({"provider":"codex-cli","action":"install","ok":true})"));
  EXPECT_TRUE(wait_until([&] { return forgotten_.load() == 102; }));
  EXPECT_TRUE(capture.contains("AI 연결 창을 엶"));
  EXPECT_TRUE(capture.contains("AI 연결 창이 끝남"));
  EXPECT_TRUE(capture.contains("codex-cli"));
  EXPECT_TRUE(capture.contains("ok=false"));

  // The tool saw "login", its own path, and the console environment.
  const std::string record = read_text(temp_.path() / "record");
  EXPECT_NE(record.find("arg login"), std::string::npos) << record;
  EXPECT_NE(record.find("DISPLAY=:7"), std::string::npos);
  EXPECT_EQ(record.find("GITHUB_TOKEN"), std::string::npos);
  EXPECT_EQ(record.find("NODE_OPTIONS"), std::string::npos);
  EXPECT_NE(record.find(home_.string()), std::string::npos);

  // The pair is free again once the window ended.
  script("codex", "exit 0\n");
  EXPECT_TRUE(wait_until([&] { return !consoles->is_open(ProviderId::kCodexCli, SetupAction::kLogin); }));
  EXPECT_TRUE(consoles->connect(ProviderId::kCodexCli, SetupAction::kLogin));
  EXPECT_TRUE(wait_for_events(4));
}

TEST_F(LoginConsoleTest, WrapperPassesArgumentsLiterallyAndReportsExitCode) {
  script("codex", "record " + (temp_.path() / "record").string() + "\nexit 3\n");
  auto consoles = hub();
  const fs::path status = status_ / "by-hand.status";
  ASSERT_TRUE(platform::create_console_status_file(status));
  struct stat info {};
  ASSERT_EQ(::stat(status.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);

  auto opened = consoles->open_login_console("t", {bin_ / "codex", {"$(touch pwned)", "a b"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(platform::wait_console_status(opened->status_file, 2s), 3);
  const std::string record = read_text(temp_.path() / "record");
  EXPECT_NE(record.find("arg $(touch pwned)"), std::string::npos) << record;
  EXPECT_FALSE(fs::exists(home_ / "pwned"));
  EXPECT_FALSE(fs::exists(bin_ / "pwned"));
}

TEST_F(LoginConsoleTest, WorkingFolderFallsBackWhenHomeIsNoFolder) {
  script("codex", "record " + (temp_.path() / "record").string() + "\n");
  auto consoles = hub((temp_.path() / "missing").string());
  auto opened = consoles->open_login_console("t", {bin_ / "codex", {}});
  ASSERT_TRUE(opened);
  EXPECT_EQ(platform::wait_console_status(opened->status_file, 2s), 0);
  EXPECT_EQ(last_request_.work_dir, fallback_);
  EXPECT_NE(read_text(temp_.path() / "record").find(fallback_.string()), std::string::npos);
}

TEST_F(LoginConsoleTest, KilledWrapperOrOneThatNeverStartsCountsAsFailure) {
  script("codex", "sleep 3000\nexit 0\n");
  auto consoles = hub();
  ASSERT_TRUE(consoles->connect(ProviderId::kCodexCli, SetupAction::kLogin));
  const int wrapper = last_pid_.load();
  ASSERT_GT(wrapper, 0);
  std::this_thread::sleep_for(300ms);
  ::kill(wrapper, SIGKILL);
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(events_.events().back().payload,
            R"({"provider":"codex-cli","action":"login","ok":false})");

  // A status file no wrapper ever marks.
  const fs::path never = status_ / "never.status";
  ASSERT_TRUE(platform::create_console_status_file(never));
  EXPECT_EQ(platform::wait_console_status(never, 100ms), 1);
}

TEST_F(LoginConsoleTest, RefusedProgramsStartNothing) {
  auto consoles = hub();
  for (const std::string program : {"/bin/sh", "node", "/usr/bin/python3"}) {
    SCOPED_TRACE(program);
    auto opened = consoles->open_login_console("t", {program, {"-c", "true"}});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "이 프로그램은 실행하지 않습니다: " + program);
    EXPECT_EQ(last_pid_.load(), -1);
    const fs::path status = status_ / "refused.status";
    fs::remove(status);
    ASSERT_TRUE(platform::create_console_status_file(status));
    EXPECT_EQ(run_console_wrapper({"--console-run", status.string(), "--", program, "-c", "true"}), 1);
    EXPECT_TRUE(read_text(status).empty());
  }
}

TEST_F(LoginConsoleTest, FailedTerminalLeavesThePairFree) {
  auto consoles = hub();
  launcher_error_ = "터미널 없음";
  log::ScopedCapture capture;
  auto failed = consoles->connect(ProviderId::kCodexCli, SetupAction::kLogin);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "창을 열지 못했어요.");
  EXPECT_EQ(failed.error().detail, "터미널 없음");
  EXPECT_TRUE(failed.error().retryable);
  EXPECT_EQ(failed.error().action, AiAction::kRetry);
  EXPECT_TRUE(capture.contains("연결 창을 열지 못했습니다: 터미널 없음"));
  EXPECT_FALSE(consoles->is_open(ProviderId::kCodexCli, SetupAction::kLogin));
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(LoginConsoleTest, FailedDoneEventIsLoggedAndStatusStillForgotten) {
  script("codex", "exit 0\n");
  auto consoles = hub();
  events_.fail_sends("창 없음");
  log::ScopedCapture capture;
  ASSERT_TRUE(consoles->connect(ProviderId::kCodexCli, SetupAction::kLogin));
  EXPECT_TRUE(wait_until(
      [&] { return capture.contains("ai:connect-done 이벤트를 보내지 못했습니다: 창 없음"); }));
  EXPECT_EQ(forgotten_.load(), 1);
}

TEST_F(LoginConsoleTest, GuidePageOpensNoWindow) {
  auto consoles = hub();
  // Without node the install is the guide page.
  auto view = consoles->connect(ProviderId::kCodexCli, SetupAction::kInstall);
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["kind"], "page");
  EXPECT_EQ(opened_pages_, std::vector<std::string>{cli_install_guide_url(ProviderId::kCodexCli)});
  EXPECT_EQ(last_pid_.load(), -1);
}

TEST_F(LoginConsoleTest, SetupConsoleOccupiesLoginWithoutEvents) {
  script("claude", "sleep 600\nexit 0\n");
  auto consoles = hub();
  ASSERT_TRUE(consoles->open_setup_console(ProviderId::kClaudeCli, {bin_ / "claude", {}}));
  EXPECT_EQ(last_request_.title, "미르담 · 로그인");
  auto refused = consoles->connect(ProviderId::kClaudeCli, SetupAction::kLogin);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "이미 열린 창이 있어요. 그 창에서 마저 진행해 주세요.");
  EXPECT_TRUE(wait_until([&] { return !consoles->is_open(ProviderId::kClaudeCli, SetupAction::kLogin); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(forgotten_.load(), 0);
}

TEST(ConsoleTerminalTest, ChoosesTheFirstTerminalThere) {
  testing::TempDir temp;
  auto put = [&](const std::string& name) {
    std::ofstream(temp.path() / name) << "x";
    std::filesystem::permissions(temp.path() / name, std::filesystem::perms::owner_all);
  };
  const std::vector<std::string> inner{"/x/mireudam", "--console-run"};
  EXPECT_EQ(platform::choose_terminal(temp.path().string(), "T", inner), std::nullopt);
  put("xterm");
  put("konsole");
  auto chosen = platform::choose_terminal("relative:" + temp.path().string(), "T", inner);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->program, temp.path() / "konsole");
  EXPECT_EQ(chosen->args, (std::vector<std::string>{"--nofork", "-e", "/x/mireudam", "--console-run"}));
  put("x-terminal-emulator");
  chosen = platform::choose_terminal(temp.path().string(), "미르담 · 로그인", inner);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->args, (std::vector<std::string>{"-T", "미르담 · 로그인", "-e", "/x/mireudam",
                                                    "--console-run"}));
}

}  // namespace
}  // namespace mireudam::ai
