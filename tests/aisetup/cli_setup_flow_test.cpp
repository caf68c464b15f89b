/*
 * Drives run_cli_setup through its whole path: check the sign-in, locate the tool, install it
 * directly or through npm, log in, and poll the status until sign-in, failure, timeout or cancel.
 * ScriptedHost supplies the answers and keeps the events, while real child processes run copies of
 * one fake tool that follows a script file. Tests set the host, the script and the limits before
 * run(), and steer a running flow from on_event or through inputs_. Expected endings are read from
 * the outcome, the event list and the files the fake tool writes.
 */
#include "aisetup/internal/cli_setup_flow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/log_capture.h"
#include "support/command_harness.h"
#include "support/process_probe.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage::ProviderId;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A host whose answers the test scripts: statuses in sequence (the last one repeats), locate
// results in sequence, an install, and a console opener that records its call. Every event is
// kept, and `on_event` may react to one (on the flow's thread).
class ScriptedHost : public SetupHost {
 public:
  // A console sign-in takes precedence over the queue. Otherwise an answer is removed only while
  // more than one is left, so {A, B} gives A, B, B and so on, and an empty queue gives a default
  // status, which is signed out.
  SetupStatus status(ProviderId) override {
    std::lock_guard lock(mu_);
    ++status_calls;
    if (signed_in_after_console && consoles > 0) return SetupStatus{true, true, "pro"};
    if (statuses.size() > 1) {
      SetupStatus next = statuses.front();
      statuses.pop_front();
      return next;
    }
    return statuses.empty() ? SetupStatus{} : statuses.front();
  }
  // Follows the same queue rule as status(): {nullopt, tool} means not found at the first lookup
  // and found at every later one. An empty queue means that the tool is not found.
  std::optional<CliCandidate> locate(ProviderId) override {
    std::lock_guard lock(mu_);
    if (locates.size() > 1) {
      auto next = locates.front();
      locates.pop_front();
      return next;
    }
    return locates.empty() ? std::nullopt : locates.front();
  }
  void emit(const SetupEvent& event) override {
    {
      // The event is stored before on_event runs, so a handler that counts events includes the
      // current one. The lock ends with this block because handlers lock mu_ again, through
      // count() or directly, and a std::mutex locked twice by one thread would deadlock.
      std::lock_guard lock(mu_);
      events.push_back(event);
    }
    if (on_event) on_event(event);
  }
  Result<void, AiError> open_login_console(ProviderId, const CliCandidate&) override {
    std::lock_guard lock(mu_);
    ++consoles;
    return {};
  }
  Result<void, InstallError> install(ProviderId, const InstallProgressCallback& progress,
                                     std::stop_token stop) override {
    // Called without holding mu_, since an installer may report progress that comes back through
    // emit(). With no installer set, the direct way fails and the flow has to turn to npm.
    if (installer) return installer(progress, stop);
    return fail(install_failed("직접 받기 없음"));
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.message);
    return out;
  }
  int count(SetupStage stage) {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [stage](const SetupEvent& e) { return e.stage == stage; }));
  }
  std::vector<SetupEvent> of(SetupStage stage) {
    std::lock_guard lock(mu_);
    std::vector<SetupEvent> out;
    for (const auto& event : events) {
      if (event.stage == stage) out.push_back(event);
    }
    return out;
  }

  // Public so that a handler can hold it while it replaces statuses during a run.
  std::mutex mu_;
  std::deque<SetupStatus> statuses;
  std::deque<std::optional<CliCandidate>> locates;
  std::function<Result<void, InstallError>(const InstallProgressCallback&, std::stop_token)> installer;
  std::function<void(const SetupEvent&)> on_event;
  std::vector<SetupEvent> events;
  int consoles = 0;
  int status_calls = 0;
  bool signed_in_after_console = false;
};

// The fake tool under the names the launcher runs (claude, codex, node), one script for all.
class CliSetupFlowTest : public ::testing::Test {
 protected:
  CliSetupFlowTest() {
    fs::create_directories(bin());
    fs::create_directories(home());
    // The copies exist from the start, but the flow learns of them only through host_.locates and
    // config_.node_locations. PATH names a folder that does not exist, so a lookup there cannot
    // find a tool installed on the machine.
    for (const char* name : {"claude", "codex", "node"}) {
      fs::copy_file(MIREUDAM_FAKE_TOOL, bin() / name);
      fs::permissions(bin() / name, fs::perms::owner_all);
    }
    std::ofstream(temp_.path() / "npm-cli.js") << "// npm\n";
    // Polling every 50 ms keeps the tests quick. The 20 s limits are far above what a script
    // needs, and a test about the deadline sets its own.
    config_.status_interval = 50ms;
    config_.login_limit = 20s;
    config_.script_limit = 20s;
    config_.host = &host_;
    config_.launcher = &launcher_;
    config_.environment = &environment_;
    // With no Node.js location the npm way cannot start, until a test calls offer_node().
    config_.node_locations = {};
    config_.npm_cli_locations = {temp_.path() / "npm-cli.js"};
  }
  fs::path bin() const { return temp_.path() / "bin"; }
  fs::path home() const { return temp_.path() / "home"; }
  CliCandidate tool(const char* name) const { return CliCandidate{bin() / name, {}, {}}; }
  void script(const std::string& text) { std::ofstream(temp_.path() / "tool.script") << text; }
  void offer_node() { config_.node_locations = {bin() / "node"}; }
  SetupOutcome run(ProviderId provider, std::stop_token stop = {}) {
    return run_cli_setup(config_, provider, std::move(stop), inputs_);
  }

  // Declaration order is construction order: environment_ needs temp_, and launcher_ needs
  // environment_. config_ holds pointers to members declared before it, which therefore outlive
  // it.
  testing::TempDir temp_;
  const FixedEnvironment environment_{
      ChildEnv{{"HOME", home().string()},
               {"PATH", "/nonexistent"},
               {"MRD_FAKE_TOOL_SCRIPT", (temp_.path() / "tool.script").string()}}};
  const SetupLauncher launcher_{environment_};
  ScriptedHost host_;
  SetupInputStream inputs_;
  SetupConfig config_;
};

TEST_F(CliSetupFlowTest, ASignedInToolOnlyChecksAndAFreeClaudePlanIsRefused) {
  // FREE is refused although it is in capitals, while frees passes, so a plan that merely begins
  // with the word is not taken for the free one.
  const struct {
    const char* plan;
    SetupOutcome::Kind kind;
  } kCases[] = {
      {"pro", SetupOutcome::Kind::kDone},
      {"FREE", SetupOutcome::Kind::kFailed},
      {"frees", SetupOutcome::Kind::kDone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.plan);
    host_.events.clear();
    host_.statuses = {SetupStatus{true, true, c.plan}};
    const SetupOutcome outcome = run(ProviderId::kClaudeCli);
    EXPECT_EQ(outcome.kind, c.kind);
    if (c.kind == SetupOutcome::Kind::kDone) {
      EXPECT_EQ(outcome.plan, c.plan);
    } else {
      EXPECT_EQ(outcome.failure, SetupFailure::kPlanNotEligible);
      EXPECT_EQ(outcome.detail, c.plan);
    }
    // The single message shows that a signed-in tool leads to no install and no login, even when
    // the plan is refused.
    EXPECT_EQ(host_.messages(), std::vector<std::string>{"Claude 확인하는 중…"});
  }
}

TEST_F(CliSetupFlowTest, ADirectInstallGoesStraightToTheLoginAndEarlyInputsWait) {
  const fs::path received = temp_.path() / "stdin";
  script("read-line " + received.string() + "\nsleep 60000\n");
  // The first lookup finds nothing and starts the install; the second one, after it, finds the
  // tool.
  host_.locates = {std::nullopt, tool("claude")};
  host_.installer = [&](const InstallProgressCallback& progress, std::stop_token) {
    progress(InstallProgress{InstallProgressKind::kDownloading, 40});
    progress(InstallProgress{InstallProgressKind::kFinishing, 0});
    // No login program is running yet, so the stream has to hold this input until one can read it.
    // It arrives trimmed and with one line end: " CODE \n" becomes "CODE\n".
    EXPECT_TRUE(inputs_.push(SetupInput{" CODE \n"}));  // sent while the install runs
    return Result<void, InstallError>{};
  };
  // The first answer serves the opening check. The second repeats while the login waits, until the
  // handler below replaces it.
  host_.statuses = {SetupStatus{}, SetupStatus{}};
  host_.on_event = [&](const SetupEvent& event) {
    if (event.message == "코드를 넣었어요. 확인하는 중…") {
      // The lock is free here because emit() releases it before it calls the handler.
      std::lock_guard lock(host_.mu_);
      host_.statuses = {SetupStatus{true, true, "max"}};
    }
  };
  const SetupOutcome outcome = run(ProviderId::kClaudeCli);
  EXPECT_EQ(outcome.kind, SetupOutcome::Kind::kDone);
  EXPECT_EQ(outcome.plan, "max");
  const auto messages = host_.messages();
  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 5),
            (std::vector<std::string>{"Claude 확인하는 중…", "Claude 준비 중…", "Claude 준비 중… 40%",
                                      "Claude 준비 중… 마무리",
                                      "로그인 창을 열었어요. 브라우저에서 평소 쓰는 계정으로 로그인해 주세요."}));
  for (const auto& event : host_.of(SetupStage::kInstalling)) {
    EXPECT_EQ(event.method, SetupMethod::kDirect);
  }
  // Entry 0 is the plain start message, so the 40% report is entry 1.
  EXPECT_EQ(host_.of(SetupStage::kInstalling)[1].percent, 40);
  EXPECT_EQ(read_text(received), "CODE\n");
}

TEST_F(CliSetupFlowTest, BothInstallWaysFailingGiveTheStrongestKind) {
  host_.installer = [](const InstallProgressCallback&, std::stop_token) {
    return Result<void, InstallError>(fail(install_failed("다운로드 실패")));
  };
  // locates is empty, so the tool is not found, the direct install fails, and without Node.js the
  // npm way fails as well. The outcome carries the detail of that last failure.
  const SetupOutcome without_node = run(ProviderId::kClaudeCli);
  EXPECT_EQ(without_node.failure, SetupFailure::kInstallFailed);
  EXPECT_EQ(without_node.detail, "Node.js와 npm을 찾지 못해 다른 방법으로 받지 못했습니다");
  EXPECT_EQ(host_.of(SetupStage::kInstalling).back().method, SetupMethod::kPowershell);

  offer_node();
  const fs::path args = temp_.path() / "args";
  // Here the copy named node plays the npm run. Its error names a failed host lookup, so the
  // result is kNetworkBlocked, which outranks the plain kInstallFailed of the direct way.
  script("record " + args.string() + "\nerr npm ERR! getaddrinfo ENOTFOUND registry.npmjs.org\nexit 1\n");
  const SetupOutcome blocked = run(ProviderId::kCodexCli);
  EXPECT_EQ(blocked.kind, SetupOutcome::Kind::kFailed);
  EXPECT_EQ(blocked.failure, SetupFailure::kNetworkBlocked);
  EXPECT_EQ(blocked.detail, "npm ERR! getaddrinfo ENOTFOUND registry.npmjs.org");
  const std::string recorded = read_text(args);
  // The fake tool records one argument per line, so a single search checks the values, their order
  // and that nothing stands between them.
  EXPECT_NE(recorded.find("arg i\narg -g\narg --prefix\narg " + (home() / ".local").string() +
                          "\narg @openai/codex\n"),
            std::string::npos);
}

// Offline, the direct download fails on name resolution at once; npm would fail the same way
// after a minute of retries, so the failure is reported without trying it.
TEST_F(CliSetupFlowTest, AnUnreachableNetworkSkipsTheNpmRoute) {
  offer_node();
  const fs::path args = temp_.path() / "args";
  script("record " + args.string() + "\nexit 1\n");
  host_.installer = [](const InstallProgressCallback&, std::stop_token) {
    return Result<void, InstallError>(fail(InstallError{
        "https://downloads.example/latest: Could not resolve host", SetupFailure::kNetworkBlocked,
        /*unreachable=*/true}));
  };
  const auto started = std::chrono::steady_clock::now();
  const SetupOutcome outcome = run(ProviderId::kClaudeCli);
  // The short time and the missing args file together show that the npm run was skipped: the
  // script would have written that file as its first step.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(outcome.kind, SetupOutcome::Kind::kFailed);
  EXPECT_EQ(outcome.failure, SetupFailure::kNetworkBlocked);
  EXPECT_EQ(outcome.detail, "https://downloads.example/latest: Could not resolve host");
  for (const auto& event : host_.of(SetupStage::kInstalling)) {
    EXPECT_NE(event.method, SetupMethod::kPowershell);
  }
  EXPECT_FALSE(fs::exists(args));

  // A block by a server that answered still tries the second way.
  host_.installer = [](const InstallProgressCallback&, std::stop_token) {
    return Result<void, InstallError>(
        fail(InstallError{"https://downloads.example/latest: HTTP 403", SetupFailure::kNetworkBlocked}));
  };
  run(ProviderId::kClaudeCli);
  EXPECT_TRUE(fs::exists(args));
}

TEST_F(CliSetupFlowTest, CodexSwitchesOnceToTheDeviceCodeUnderTheFirstDeadline) {
  const fs::path pids = temp_.path() / "pids";
  // The block from if-arg to end runs only when the login was started with --device-auth. The
  // first login lacks it, so it waits 700 ms and reports that the address is in use, which makes
  // the flow start the second one.
  script(
      "pidfile " + pids.string() + "\n"
      "if-arg --device-auth\n"
      "out Open https://auth.openai.com/codex/device in your browser\n"
      "sleep 100\n"
      "out and enter ABCD-EFGH\n"
      "sleep 60000\n"
      "end\n"
      "sleep 700\n"
      "err Error: address already in use\n"
      "sleep 60000\n");
  host_.locates = {tool("codex")};
  // The limit counts from the first login. The switch comes at about 700 ms and leaves about 500
  // ms, enough for the code that is printed 100 ms after the address. A new limit at the switch
  // would end at 700 + 1200 = 1900 ms.
  config_.login_limit = 1200ms;
  log::ScopedCapture capture;
  const auto started = std::chrono::steady_clock::now();
  const SetupOutcome outcome = run(ProviderId::kCodexCli);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.failure, SetupFailure::kTimeout);
  EXPECT_LT(took, 1900ms);  // a deadline renewed by the switch would end after 1.9 s
  EXPECT_TRUE(capture.contains("Codex 로그인: 브라우저 응답을 받을 수 없어 기기 코드로 바꿈"));
  const auto devices = host_.of(SetupStage::kDeviceCode);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].url, "https://auth.openai.com/codex/device");
  EXPECT_EQ(devices[0].code, "ABCD-EFGH");
  EXPECT_EQ(devices[0].message, "아래 주소를 열고, 코드를 넣은 뒤 ChatGPT 계정으로 로그인해 주세요.");
  // One event for the browser login and one for the device code login.
  EXPECT_EQ(host_.count(SetupStage::kLoginOpened), 2);
  // Both login programs were ended before the flow returned.
  std::ifstream in(pids);
  pid_t pid = 0, sid = 0;
  int programs = 0;
  // Both programs write to the same file, so the loop reads one pair of ids for each of them.
  while (in >> pid >> sid) {
    ++programs;
    EXPECT_FALSE(testing::process_state(pid).has_value()) << pid;
  }
  EXPECT_EQ(programs, 2);
}

TEST_F(CliSetupFlowTest, CodexLoginEndings) {
  host_.locates = {tool("codex")};
  // In the first case the plain login prints nothing and just sleeps, so it is the empty input
  // that moves the flow to the device code, where the tool says that this login is not enabled.
  const struct {
    const char* name;
    const char* script;
    bool send_empty_input;
    SetupFailure failure;
  } kCases[] = {
      {"device code off", "if-arg --device-auth\nerr device code login is not enabled\nsleep 60000\nend\nsleep 60000\n",
       true, SetupFailure::kDeviceAuthOff},
      {"ended without a sign-in", "out bye\nexit 1\n", false, SetupFailure::kLoginFailed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    script(c.script);
    if (c.send_empty_input) {
      ASSERT_TRUE(inputs_.push(SetupInput{}));
    }
    // The counter runs on across the cases, so the check below uses the difference.
    const int before = host_.status_calls;
    const SetupOutcome outcome = run(ProviderId::kCodexCli);
    EXPECT_EQ(outcome.failure, c.failure);
    if (c.failure == SetupFailure::kLoginFailed) {
      EXPECT_EQ(outcome.detail, "bye");
      // A program that ended may have signed in just before, so one status answer after its end
      // does not settle the failure.
      EXPECT_GE(host_.status_calls - before, 3);  // the check, then two after the end
    }
  }
}

TEST_F(CliSetupFlowTest, ClaudeAsksForTheCodeAgainAfterAWrongOne) {
  const fs::path received = temp_.path() / "stdin";
  // The address has to be picked out of a longer line, and the prompt text tells the flow when a
  // code is wanted. The prompt after the wrong code must lead to a second event, not pass as a
  // repeat of the first.
  script(
      "out Browser didn't open? Use the url below: https://claude.ai/oauth/authorize?code=true\n"
      "out Paste code here if prompted >\n"
      "read-line " + received.string() + "\n"
      "out Invalid code. Paste code here if prompted >\n"
      "read-line " + received.string() + "\n"
      "sleep 60000\n");
  host_.locates = {tool("claude")};
  host_.on_event = [&](const SetupEvent& event) {
    if (event.stage != SetupStage::kNeedCode) return;
    // emit() has already stored the current event, so the count is 1 at the first prompt.
    if (host_.count(SetupStage::kNeedCode) == 1) {
      inputs_.push(SetupInput{"wrong"});
    } else {
      std::lock_guard lock(host_.mu_);
      // Signed in without a known plan still ends as done, as the outcome below shows.
      host_.statuses = {SetupStatus{true, true, std::nullopt}};
    }
  };
  const SetupOutcome outcome = run(ProviderId::kClaudeCli);
  EXPECT_EQ(outcome.kind, SetupOutcome::Kind::kDone);
  const auto prompts = host_.of(SetupStage::kNeedCode);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].url, "https://claude.ai/oauth/authorize?code=true");
  // The second read-line gets no input, because the new status ends the login first. The file
  // therefore holds just the wrong code.
  EXPECT_EQ(read_text(received), "wrong\n");
}

TEST_F(CliSetupFlowTest, ClaudeWithoutATerminalMovesToAConsoleWindow) {
  // The tool ends at once because it has no terminal. This error text moves the flow to a console
  // window instead of ending it as a failed login.
  script("err Error: Raw mode is not supported on the current process.stdin\nexit 1\n");
  host_.locates = {tool("claude")};
  // status() reports a sign-in as soon as open_login_console() has been counted, as if the user
  // had finished in that window.
  host_.signed_in_after_console = true;
  host_.on_event = [&](const SetupEvent& event) {
    // Input sent while the separate window is open has no login program to go to, and it must not
    // disturb the ending.
    if (event.window) inputs_.push(SetupInput{"ignored"});
  };
  const SetupOutcome outcome = run(ProviderId::kClaudeCli);
  EXPECT_EQ(outcome.kind, SetupOutcome::Kind::kDone);
  EXPECT_EQ(host_.consoles, 1);
  const auto opened = host_.of(SetupStage::kLoginOpened);
  // The first event belongs to the login run without a window, the second to the console.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[1].window);
  EXPECT_EQ(opened[1].message, "로그인 창을 따로 열었어요. 그 창과 브라우저의 안내를 따라 로그인해 주세요.");
}

TEST_F(CliSetupFlowTest, CancellingTheNpmRunEndsItsWholeGroup) {
  offer_node();
  const fs::path pids = temp_.path() / "pids";
  script("pidfile " + pids.string() + "\ngrandchild group 60000\nsleep 60000\n");
  std::stop_source stop;
  host_.on_event = [&](const SetupEvent& event) {
    // No installer is set, so the direct way fails and the npm run follows, marked by this method.
    // The 400 ms let the script write its ids. Several such events are harmless, since a repeated
    // stop request has no effect.
    if (event.method == SetupMethod::kPowershell) {
      std::thread([&stop] {
        std::this_thread::sleep_for(400ms);
        stop.request_stop();
      }).detach();
    }
  };
  const SetupOutcome outcome = run(ProviderId::kClaudeCli, stop.get_token());
  EXPECT_EQ(outcome.kind, SetupOutcome::Kind::kCancelled);
  std::ifstream in(pids);
  pid_t pid = 0, sid = 0;
  in >> pid >> sid;
  ASSERT_GT(sid, 0);
  // The whole session must be gone, including the grandchild that the script started.
  EXPECT_FALSE(testing::session_alive(sid));
}

}  // namespace
}  // namespace mireudam::ai::setup
