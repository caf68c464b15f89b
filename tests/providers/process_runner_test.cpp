/*
 * Runs ProcessRunner against a scripted fake tool and checks what the child process is given, how
 * its output is captured and forwarded as lines, and how a run ends: by exit, signal, deadline,
 * cancellation or a refusal before the start. A test writes the script first, runs the tool, then
 * reads the files in which the script recorded arguments or process ids. Where lines are streamed,
 * a second thread drains the channel and is joined before the lines are checked. Several tests use
 * the recorded session id to make sure that no process is left behind.
 */
#include "providers/internal/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/command_harness.h"
#include "support/process_probe.h"

// POSIX leaves this declaration to the program. It is used to pass the test's own environment on
// to the spawned victim.
extern char** environ;

namespace mireudam::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist yet gives an empty string, which the polling loop further down relies
// on.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fake tool linked as <temp>/bin/claude with its script beside it, and an empty work folder.
class FakeTool {
 public:
  explicit FakeTool(const std::string& script) {
    fs::create_directories(temp_.path() / "bin");
    fs::create_symlink(MIREUDAM_FAKE_TOOL, program());
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before a run. Tests whose script needs a path inside the temporary folder construct the
    // tool with an empty script and then overwrite this file.
    std::ofstream(program().string() + ".script", std::ios::binary) << script;
    fs::create_directories(work());
  }
  fs::path program() const { return temp_.path() / "bin" / "claude"; }
  fs::path work() const { return temp_.path() / "work"; }
  fs::path file(const char* name) const { return temp_.path() / name; }
  ProcessRequest request(std::chrono::nanoseconds timeout = 30s) const {
    ProcessRequest r;
    r.program = program();
    r.work_dir = work();
    r.timeout = timeout;
    return r;
  }

 private:
  testing::TempDir temp_;
};

// Returns only when receive() yields nothing more, so it has to run on its own thread and the
// sender must be moved into the run; a copy kept by the test would block the join.
std::vector<std::string> drain(TextReceiver& receiver) {
  std::vector<std::string> lines;
  while (auto line = receiver.receive()) lines.push_back(*line);
  return lines;
}

using testing::session_alive;

TEST(ProcessRunner, TheToolSeesOnlyTheAllowlistAndItsThreeStreams) {
  FakeTool tool("");
  const fs::path recorded = tool.file("record.txt");
  std::ofstream(tool.program().string() + ".script") << "record " << recorded.string() << "\n";
  // A descriptor without close-on-exec on a locked file, and a listening socket.
  const int locked = ::open(tool.file("lock").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);
  const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);

  // PATH, HOME and http_proxy are on the allowlist and come through in this order; GITHUB_TOKEN,
  // DISPLAY and LD_PRELOAD must disappear.
  const FixedEnvironment environment(ChildEnv{{"PATH", "/usr/bin"},
                                      {"GITHUB_TOKEN", "t"},
                                      {"DISPLAY", ":0"},
                                      {"LD_PRELOAD", "x.so"},
                                      {"HOME", "/home/t"},
                                      {"http_proxy", "p"}});
  ProcessRequest request = tool.request();
  request.args = {"-p", "두 단어"};
  // Variables of the request are added after the inherited ones. NO_COLOR is asked for as 0 but
  // reaches the tool as 1, because the runner's own value wins.
  request.env = {{"MAX_THINKING_TOKENS", "8"}, {"NO_COLOR", "0"}};
  auto output = ProcessRunner(environment).run(std::move(request), {});
  ::close(locked);
  ::close(listening);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->exit_code, 0);
  // The argument with a space arrives in one piece, so no shell has split it. The list of
  // descriptors ends at 2: neither the locked file nor the listening socket was handed down.
  EXPECT_EQ(read_file(recorded),
            "arg " + tool.program().string() + "\narg -p\narg 두 단어\ncwd " + tool.work().string() +
                "\nenv PATH=/usr/bin\nenv HOME=/home/t\nenv http_proxy=p\nenv MAX_THINKING_TOKENS=8\n"
                "env NO_COLOR=1\nfd 0\nfd 1\nfd 2\n");
}

TEST(ProcessRunner, OutputIsCappedWhileEveryLineIsForwarded) {
  // 3145728 bytes are 3 MiB: 31,457 lines of 100 bytes with their line feed make 3,145,700, and 28
  // bytes remain. Only the captured text is cut at kCaptureCap; the line channel gets everything.
  FakeTool tool("spam 3145728\n");
  auto [sender, receiver] = text_channel();
  std::vector<std::string> lines;
  std::thread listener([&, r = std::move(receiver)]() mutable { lines = drain(r); });
  auto output = ProcessRunner().run_streaming(tool.request(), {}, std::move(sender));
  listener.join();
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->stdout_text.size(), kCaptureCap);
  // 31,457 whole lines and a last one of 28 bytes without its line feed.
  EXPECT_EQ(lines.size(), 31458u);
  EXPECT_EQ(lines.back(), std::string(28, 'x'));
}

TEST(ProcessRunner, LineForwardingTable) {
  struct Row {
    std::string script;
    std::vector<std::string> lines;
  };
  // Row by row: a carriage return before the line feed is removed and an unfinished last line
  // still counts; empty lines are kept; a single line of 40 MiB is dropped whole while the next
  // one gets through; the byte FF, invalid in UTF-8, becomes the replacement character U+FFFD.
  const std::vector<Row> rows = {
      {"raw 610d0a62\n", {"a", "b"}},
      {"raw 0a0a\n", {"", ""}},
      {"line 41943040\nraw 0a\nout x\n", {"x"}},
      {"raw 61ff0a\n", {"a\xEF\xBF\xBD"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    FakeTool tool(row.script);
    auto [sender, receiver] = text_channel();
    std::vector<std::string> lines;
    std::thread listener([&, r = std::move(receiver)]() mutable { lines = drain(r); });
    auto output = ProcessRunner().run_streaming(tool.request(), {}, std::move(sender));
    listener.join();
    ASSERT_TRUE(output);
    EXPECT_EQ(lines, row.lines);
  }
}

TEST(ProcessRunner, ASignalledToolHasNoExitCode) {
  FakeTool tool("out partial\nsignal 9\n");
  auto output = ProcessRunner().run(tool.request(), {});
  // Death by a signal is still a finished run, not an error: the missing exit code tells it apart,
  // and the output written before it is kept.
  ASSERT_TRUE(output);
  EXPECT_EQ(output->exit_code, std::nullopt);
  EXPECT_EQ(output->stdout_text, "partial\n");
}

TEST(ProcessRunner, DeadlineAndCancellationEndTheWholeSession) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "deadline");
    FakeTool tool("");
    const fs::path pids = tool.file("pids.txt");
    // The script makes ending it hard. The tool ignores SIGTERM, and one grandchild sits in a
    // process group of its own, where a signal to the tool's group would not reach it.
    std::ofstream(tool.program().string() + ".script")
        << "pidfile " << pids.string() << "\ngrandchild group 60000\ngrandchild own-group 60000\n"
        << "ignore-term\nsleep 60000\n";
    std::stop_source stop;
    std::thread canceller;
    if (cancel) {
      canceller = std::thread([&] {
        std::this_thread::sleep_for(500ms);
        stop.request_stop();
      });
    }
    const auto started = std::chrono::steady_clock::now();
    // In the cancel pass the deadline is 30 s away, so only the stop request after 500 ms can end
    // the run.
    auto output = ProcessRunner().run(tool.request(cancel ? 30s : 1500ms), stop.get_token());
    // Joined before the first ASSERT, which may leave the test: destroying a thread that is still
    // joinable ends the process.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(output);
    if (cancel) {
      EXPECT_EQ(output.error(), (AiError{AiErrorCode::kCancelled, "취소했습니다.", std::nullopt,
                                         true, std::nullopt}));
    } else {
      // The message counts whole seconds and cuts the rest, so 1500 ms reads as 1 second, just as
      // 90500 ms reads as 90 further down.
      EXPECT_EQ(output.error(), (AiError{AiErrorCode::kTimeout, "1초 안에 답이 오지 않아 중단했습니다.",
                                         std::nullopt, true, AiAction::kRetry}));
      EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    }
    std::istringstream recorded(read_file(pids));
    pid_t pid = 0;
    pid_t sid = 0;
    recorded >> pid >> sid;
    // Without a recorded session id the check below would prove nothing, so an empty pid file
    // fails here.
    ASSERT_GT(sid, 0);
    EXPECT_FALSE(session_alive(sid));
  }
  EXPECT_EQ(timeout_message(90500ms), "90초 안에 답이 오지 않아 중단했습니다.");
}

TEST(ProcessRunner, AGrandchildHoldingStdoutDelaysTheReturnByAboutThreeSeconds) {
  FakeTool tool("");
  const fs::path pids = tool.file("pids.txt");
  std::ofstream(tool.program().string() + ".script")
      << "pidfile " << pids.string() << "\nout before\ngrandchild group 60000\nexit 0\n";
  const auto started = std::chrono::steady_clock::now();
  // The tool exits at once, but the grandchild still holds its standard output, so the pipe does
  // not reach its end. The runner waits about 3 s, then returns the captured text as a success and
  // ends the grandchild as well.
  auto output = ProcessRunner().run(tool.request(), {});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(output);
  EXPECT_EQ(output->stdout_text, "before\n");
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 4500ms);
  std::istringstream recorded(read_file(pids));
  pid_t pid = 0;
  pid_t sid = 0;
  recorded >> pid >> sid;
  EXPECT_FALSE(session_alive(sid));
}

TEST(ProcessRunner, TheToolAndItsGroupEndWhenTheProgramIsKilled) {
  FakeTool tool("");
  const fs::path pids = tool.file("pids.txt");
  // The second pid line tells that the grandchild has been started.
  std::ofstream(tool.program().string() + ".script")
      << "pidfile " << pids.string() << "\ngrandchild group 60000\npidfile " << pids.string()
      << "\nsleep 60000\n";
  // The runner has to live in a separate program here, because the test kills that program with
  // SIGKILL, which leaves it no chance to clean up.
  const std::string victim_path = MIREUDAM_RUNNER_VICTIM;
  const std::string tool_path = tool.program().string();
  const std::string work_path = tool.work().string();
  // posix_spawn wants an array of non-const pointers closed by a null. The strings are named
  // locals so that the pointers stay valid during the call.
  std::vector<char*> argv{const_cast<char*>(victim_path.c_str()),
                          const_cast<char*>(tool_path.c_str()),
                          const_cast<char*>(work_path.c_str()), nullptr};
  pid_t victim = 0;
  ASSERT_EQ(::posix_spawn(&victim, victim_path.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  pid_t sid = 0;
  // Polls for up to 30 s (1500 times 20 ms). All four numbers must be readable, so a file with
  // only the first pid line keeps the loop going.
  for (int i = 0; i < 1500 && sid == 0; ++i) {
    std::istringstream recorded(read_file(pids));
    pid_t first_pid = 0, first_sid = 0, second_pid = 0, second_sid = 0;
    if (recorded >> first_pid >> first_sid >> second_pid >> second_sid) sid = second_sid;
    if (sid == 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(sid, 0) << "the tool did not start";
  // Shows that the session was alive before the kill; otherwise finding it gone afterwards would
  // mean nothing.
  ASSERT_TRUE(session_alive(sid));
  ::kill(victim, SIGKILL);
  int status = 0;
  ::waitpid(victim, &status, 0);
  // The guard wakes when the program's end closes its pipe; on a loaded machine (every test
  // running at once, under the sanitizers) the group's end can take well over a second.
  bool alive = true;
  // 250 rounds of 20 ms give the 5 s named in the message; the loop stops as soon as the session
  // is gone.
  for (int i = 0; i < 250 && alive; ++i) {
    std::this_thread::sleep_for(20ms);
    alive = session_alive(sid);
  }
  EXPECT_FALSE(alive) << "the tool or its grandchild outlived the program by 5 s";
}

TEST(ProcessRunner, InteractiveInputArrivesInOrderAndEndsWithTheSender) {
  FakeTool tool("echo-stdin\nexit 0\n");
  auto [input_sender, input_receiver] = text_channel();
  auto [line_sender, line_receiver] = text_channel();
  std::vector<std::string> lines;
  std::thread listener([&, r = std::move(line_receiver)]() mutable { lines = drain(r); });
  // The sender is moved into the thread's function object and goes away with it, which is what
  // lets the tool see the end of its input and exit.
  std::thread feeder([s = std::move(input_sender)]() mutable {
    s.send("one\n");
    s.send("two\n");
    std::this_thread::sleep_for(100ms);
    // Dropping the sender closes the tool's input.
  });
  auto output = ProcessRunner().run_interactive(tool.request(), {}, std::move(input_receiver),
                                                std::move(line_sender));
  feeder.join();
  listener.join();
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"got one", "got two"}));

  FakeTool early("exit 0\n");
  ProcessRequest request = early.request();
  // 1 MiB is more than a pipe holds by default on Linux, and this tool exits without reading it.
  // Writing then meets a closed pipe, where an unhandled SIGPIPE would kill the test process.
  request.stdin_text = std::string(1 << 20, 'z');
  auto survived = ProcessRunner().run(std::move(request), {});
  ASSERT_TRUE(survived);  // and the test process is still here
}

TEST(ProcessRunner, BadFoldersAndProgramsEndTheRunBeforeAnythingStarts) {
  FakeTool tool("");
  const fs::path recorded = tool.file("ran.txt");
  std::ofstream(tool.program().string() + ".script") << "record " << recorded.string() << "\n";
  std::ofstream(tool.work() / "left-over") << "x";
  auto busy = ProcessRunner().run(tool.request(), {});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), (AiError{AiErrorCode::kProcessFailed,
                                   "AI 작업 폴더가 비어 있지 않거나 없어서 실행하지 않았습니다.",
                                   tool.work().string(), true, AiAction::kRetry}));
  ProcessRequest missing_folder = tool.request();
  missing_folder.work_dir = tool.file("none");
  EXPECT_EQ(ProcessRunner().run(std::move(missing_folder), {}).error().code,
            AiErrorCode::kProcessFailed);
  // The script would have written this file had the tool started, so its absence covers both
  // folder failures.
  EXPECT_FALSE(fs::exists(recorded));

  // The work folder must be empty again, or the following runs would stop at the folder check and
  // not reach the one for the program.
  fs::remove(tool.work() / "left-over");
  ProcessRequest missing = tool.request();
  missing.program = tool.file("no-such-tool");
  auto not_installed = ProcessRunner().run(std::move(missing), {});
  ASSERT_FALSE(not_installed);
  EXPECT_EQ(not_installed.error(),
            (AiError{AiErrorCode::kNotInstalled, "AI 프로그램을 찾지 못했습니다.",
                     tool.file("no-such-tool").string(), false, AiAction::kInstall}));

  const fs::path plain = tool.file("plain-file");
  // The literal is split because a hex escape takes in every hex digit that follows, and the E of
  // ELF is one.
  std::ofstream(plain) << "\x7F" "ELF not really";
  // Readable but not executable, even for the owner, so the start fails with "Permission denied"
  // (error 13). Unlike a missing program this counts as a failed start and offers a retry, not an
  // installation.
  fs::permissions(plain, fs::perms(0600));
  ProcessRequest not_executable = tool.request();
  not_executable.program = plain;
  auto refused = ProcessRunner().run(std::move(not_executable), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "AI 프로그램을 시작하지 못했습니다.");
  EXPECT_EQ(refused.error().detail, "Permission denied (os error 13)");
  EXPECT_EQ(refused.error().action, AiAction::kRetry);

  ProcessRequest shell = tool.request();
  shell.program = "/usr/bin/bash";
  // A shell is turned down as a program, and the detail gives just its file name, not the full
  // path.
  EXPECT_EQ(ProcessRunner().run(std::move(shell), {}).error().detail, "bash");
}

}  // namespace
}  // namespace mireudam::ai
