/*
 * Tests starting at two levels. The RunAppTest cases call run_app in this process with a recording
 * shell and replaceable services, and read back the order of calls, the log, the message and the
 * exit code. The ProgramTest cases spawn the built program with its own environment and judge it
 * by exit code, output and the files it leaves. Both keep the program's folders below a temporary
 * one, and several hold a root's lock beforehand, which makes a start end by itself with 1.
 */
#include "app/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/open_state.h"
#include "storage/data_lock.h"
#include "support/env_guard.h"
#include "base/log_capture.h"
#include "support/recording_shell.h"
#include "support/command_harness.h"

extern char** environ;

namespace mireudam::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class RunAppTest : public ::testing::Test {
 protected:
  // The services read the fixture's members when they are called, not here, so a test may still
  // change executable_ after construction. Opening the state goes through the real open_app_state
  // with a count added, which tells whether the chain got that far.
  RunAppTest() {
    fs::create_directories(program());
    services_.path_inputs = [this] {
      inputs_read_ = Clock::now();
      return storage::PathInputs{executable_, local(), std::nullopt, nullptr};
    };
    services_.open_app_state = [this](storage::DataPaths paths,
                                      dispatch::EventSink& events) -> Result<std::shared_ptr<state::AppState>> {
      ++opened_;
      auto state = open_app_state(std::move(paths), events);
      if (!state) return fail(std::move(state).error());
      return std::shared_ptr<state::AppState>(std::move(*state));
    };
  }

  fs::path program() const { return dir_.path() / "program"; }
  fs::path local() const { return dir_.path() / "local"; }
  fs::path real_root() const { return local() / "Mireudam"; }
  int run(std::vector<std::string> arguments = {}) { return run_app(arguments, shell_, services_); }
  // The sentence the teacher read, without the report line.
  std::string shown() const {
    if (shell_.app.messages.empty()) return {};
    return shell_.app.messages[0].window.text;
  }

  testing::TempDir dir_;
  // Set to the same folder as local(), so that code reading the environment and code reading
  // path_inputs agree on the root. It must come after dir_, whose path it uses while members are
  // initialized in order.
  testing::ScopedEnv local_env_{"LOCALAPPDATA", (dir_.path() / "local").string()};
  Result<fs::path, platform::OsError> executable_ = dir_.path() / "program" / "mireudam";
  StartupServices services_;
  testing::RecordingShell shell_;
  log::ScopedCapture capture_;
  int opened_ = 0;
  Clock::time_point inputs_read_{};
};

const std::vector<std::string> kServiceCalls = {"service:single-instance", "service:opener",
                                                "service:dialogs", "service:updater",
                                                "service:global-shortcuts"};

// Puts the five service registrations in front, because the start makes them first whether or not
// the root could be opened.
std::vector<std::string> with_services(std::vector<std::string> after) {
  std::vector<std::string> calls = kServiceCalls;
  calls.insert(calls.end(), after.begin(), after.end());
  return calls;
}

TEST_F(RunAppTest, GoodStartRegistersInOrder) {
  bool start_line_first = false;
  // The log is looked at from inside the first service call, since after run() it could no longer
  // be told whether the start line came before the registrations.
  shell_.on_call = [&](const std::string& call) {
    if (call == "service:single-instance") {
      start_line_first =
          capture_.contains(" INFO mireudam: 미르담 시작 version=\"0.8.8\" trial=false");
    }
  };
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(start_line_first);
  EXPECT_EQ(shell_.calls, with_services({"manage:app-state", "manage:update-state", "setup-step",
                                         "window-events", "command-handler", "run"}));
  EXPECT_TRUE(fs::is_directory(real_root() / "logs"));
  EXPECT_EQ(shell_.configuration->windows.at(0).label, "main");
  EXPECT_TRUE(shell_.app.messages.empty());
  EXPECT_EQ(opened_, 1);
}

TEST_F(RunAppTest, LockedRootIsHeldAndReported) {
  fs::create_directories(real_root());
  // The lock is held by this same process until the test ends, so the refusal has to work between
  // two openings in one process and not just between processes.
  auto lock = storage::lock_data_folder(storage::build_data_paths(real_root(), program(), false, false));
  ASSERT_TRUE(lock);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(opened_, 0);  // the rest of the chain is skipped
  // Compared with a good start only manage:app-state is missing: the window and the event loop are
  // still needed to show the message.
  EXPECT_EQ(shell_.calls, with_services({"manage:update-state", "setup-step", "window-events",
                                         "command-handler", "run"}));
  const std::string sentence = "미르담이 이미 이 자료 폴더(" + real_root().string() +
                               ")를 쓰고 있습니다. 열려 있는 창을 쓰거나, 그 창을 닫은 뒤 다시 "
                               "실행해 주세요.";
  const fs::path report = real_root() / "logs" / "startup-error.txt";
  EXPECT_EQ(shown(),
            "미르담을 시작할 수 없습니다.\n\n" + sentence + "\n\n기록 파일: " + report.string());
  EXPECT_NE(testing::read_bytes(report).find("\r\n\r\n" + sentence + "\r\n"), std::string::npos);
  EXPECT_EQ(shell_.app.actions, (std::vector<std::string>{"hide:main", "message", "exit:1"}));
}

TEST_F(RunAppTest, UnresolvedFoldersAreHeldWithoutLock) {
  executable_ = fail(platform::OsError{2, "No such file or directory"});
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(capture_.contains("미르담 시작"));  // written in every case
  EXPECT_FALSE(fs::exists(real_root() / "app.lock"));
  EXPECT_EQ(opened_, 0);
  // With no resolved paths there is no logs folder, so the report lands directly in the Mireudam
  // folder that LOCALAPPDATA leads to.
  EXPECT_NE(testing::read_bytes(real_root() / "startup-error.txt")
                .find("프로그램 위치를 알 수 없습니다: No such file or directory (os error 2)"),
            std::string::npos);
}

TEST_F(RunAppTest, TrialChain) {
  std::vector<std::string> prepared;
  // Records both roots and the reset flag in one string, then fails, so the test sees what was
  // handed over and that the state is not opened afterwards.
  services_.prepare_trial_folder = [&](const storage::DataPaths& paths, const fs::path& real,
                                       bool reset) -> Result<void> {
    prepared.push_back(paths.root.string() + "|" + real.string() + "|" + (reset ? "reset" : ""));
    return fail("체험 자료를 준비하지 못했어요.");
  };
  EXPECT_EQ(run({"--trial-reset"}), 1);
  const fs::path trial_root = local() / "Mireudam-Trial" / "app";
  EXPECT_EQ(prepared, (std::vector<std::string>{trial_root.string() + "|" + real_root().string() +
                                                "|reset"}));
  EXPECT_EQ(opened_, 0);
  EXPECT_NE(shown().find("체험 자료를 준비하지 못했어요."), std::string::npos);
  EXPECT_TRUE(capture_.contains("미르담 시작 version=\"0.8.8\" trial=true"));
}

TEST_F(RunAppTest, TrialWithoutARealRoot) {
  services_.prepare_trial_folder = [](const storage::DataPaths&, const fs::path&, bool) -> Result<void> {
    ADD_FAILURE() << "not reached";
    return {};
  };
  // The real root is resolved afresh from the environment of now, which knows no folder.
  testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  testing::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  testing::ScopedEnv no_home("HOME", std::nullopt);
  // path_inputs still supplies local(), so the trial folders resolve, and the start fails on the
  // real root before the preparation is called.
  EXPECT_EQ(run({"--trial"}), 1);
  EXPECT_NE(shown().find("실제 자료 폴더를 알 수 없습니다."), std::string::npos);
}

TEST_F(RunAppTest, WaitsForTheEarlierProcessBeforeAnything) {
  pid_t child = 0;
  char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("0.3"), nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  // Taken after the spawn, when part of the 0.3 seconds may be gone; the check for 250 ms leaves
  // 50 ms for that.
  const auto started = Clock::now();
  EXPECT_EQ(run({"--after", std::to_string(child)}), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_GE(inputs_read_ - started, std::chrono::milliseconds(250));
  ASSERT_FALSE(shell_.call_times.empty());
  EXPECT_GE(shell_.call_times.front(), inputs_read_);
}

TEST_F(RunAppTest, ConfigurationAndBuildFailuresEndWith101) {
  services_.generate_context = []() -> Result<shell::ShellConfiguration> { return fail("no context"); };
  EXPECT_EQ(run(), 101);
  EXPECT_EQ(shell_.calls.back(), "command-handler");  // never built

  testing::RecordingShell second;
  // An empty function selects the built-in configuration again, so the second run gets past this
  // step and fails in the shell's build instead.
  services_.generate_context = nullptr;
  second.build_failure = "no display";
  fs::remove_all(real_root());  // the first run keeps its lock for the life of the process
  services_.path_inputs = [this] {
    return storage::PathInputs{executable_, dir_.path() / "local2", std::nullopt, nullptr};
  };
  EXPECT_EQ(run_app({}, second, services_), 101);
  EXPECT_EQ(second.calls.back(), "run");
}

// The real program, started as a teacher would, with its folders in a temporary place.
class ProgramTest : public ::testing::Test {
 protected:
  // Starts the program with stderr, and stdout if a file is given, sent to files that are
  // truncated each time, so a file holds the output of the latest start alone. The caller must
  // pass the pid to wait_exit, which reaps the child.
  pid_t start(std::vector<std::string> arguments, const fs::path& stderr_file,
              const fs::path& stdout_file = {}) {
    fs::create_directories(program_data());
    // The environment is built from nothing instead of inherited, so settings of the machine
    // cannot move the program's folders. Just the sanitizer options are passed on below.
    std::vector<std::string> env = {"LOCALAPPDATA=" + local().string(),
                                    "ProgramData=" + program_data().string(),
                                    "TMPDIR=" + dir_.path().string(),
                                    "HOME=" + dir_.path().string(), "PATH=/usr/bin:/bin"};
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(passed)) env.push_back(std::string(passed) + "=" + value);
    }
    arguments.insert(arguments.begin(), MIREUDAM_EXECUTABLE);
    std::vector<char*> argv;
    // argv and envp point into the strings of arguments and env, so neither vector may change from
    // here until the spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (!stdout_file.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, MIREUDAM_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // The exit code, or -1 when the program had not ended after `limit`.
  static int wait_exit(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An end by a signal gives -1 as well, so a crash or an unhandled SIGTERM cannot pass for an
    // exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Whether the process has a handler for SIGTERM ("SigCgt" of its status, bit 15 from 1).
  static bool catches_terminate(pid_t pid) {
    const std::string status = testing::read_bytes("/proc/" + std::to_string(pid) + "/status");
    const std::size_t line = status.find("SigCgt:");
    if (line == std::string::npos) return false;
    // The 7 skips "SigCgt:", and stoull passes over the blank after it and reads hexadecimal.
    const unsigned long long mask = std::stoull(status.substr(line + 7), nullptr, 16);
    // Signals count from 1 and bits from 0: SIGTERM is 15, so bit 14 is tested, 0x4000. A mask of
    // 0000000000004000 gives true.
    return (mask & (1ULL << (SIGTERM - 1))) != 0;
  }
  fs::path local() const { return dir_.path() / "local"; }
  fs::path program_data() const { return dir_.path() / "pd"; }

  testing::TempDir dir_;
};

TEST_F(ProgramTest, EachRootChoosesItsAiWorkFolderOnceAndKeepsIt) {
  // A held root ends the start early, but only after the folders were resolved.
  const fs::path real = local() / "Mireudam";
  const fs::path trial = local() / "Mireudam-Trial" / "app";
  std::vector<platform::FileLock> locks;
  for (const fs::path& root : {real, trial}) {
    fs::create_directories(root / "data");
    auto lock = storage::lock_data_folder(storage::build_data_paths(root, dir_.path(), false, false));
    ASSERT_TRUE(lock);
    // Moved into the vector so that the lock lives to the end of the test; left in the loop it
    // would be released after each round.
    locks.push_back(*std::move(lock));
  }
  const fs::path errors = dir_.path() / "stderr.txt";
  EXPECT_EQ(wait_exit(start({}, errors), std::chrono::seconds(60)), 1);
  const std::string marker = testing::read_bytes(real / "ai-sandbox.txt");
  // "Mireudam-ai-" has 12 characters, then come 32 of the folder's own and the 2 of CRLF, 46 in
  // all. The size is checked fatally because the line end is cut off by position below.
  ASSERT_EQ(marker.size(), 12u + 32u + 2u) << marker;
  EXPECT_TRUE(marker.starts_with("Mireudam-ai-") && marker.ends_with("\r\n")) << marker;
  const fs::path folder = program_data() / marker.substr(0, marker.size() - 2);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // 07777 drops the file type from st_mode and keeps the permission and special bits, so the
  // folder must be open to its owner and nobody else.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  ASSERT_EQ(::stat((real / "ai-sandbox.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  EXPECT_EQ(wait_exit(start({}, errors), std::chrono::seconds(60)), 1);
  EXPECT_EQ(testing::read_bytes(real / "ai-sandbox.txt"), marker);
  EXPECT_EQ(wait_exit(start({"--trial"}, errors), std::chrono::seconds(60)), 1);
  const std::string trial_marker = testing::read_bytes(trial / "ai-sandbox.txt");
  EXPECT_TRUE(trial_marker.starts_with("Mireudam-ai-")) << trial_marker;
  EXPECT_NE(trial_marker, marker);
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(program_data())) {
    (void)entry;
    ++folders;
  }
  // Three starts on two roots leave two folders: the second start on the real root kept its marker
  // and made no new one.
  EXPECT_EQ(folders, 2u);
}

TEST_F(ProgramTest, LockedRootEndsWithExitCode1AndLeavesTheDataAlone) {
  const fs::path root = local() / "Mireudam";
  testing::write_bytes(root / "data" / "settings.json", "teacher's own bytes");
  auto lock = storage::lock_data_folder(storage::build_data_paths(root, dir_.path(), false, false));
  ASSERT_TRUE(lock);
  const fs::path errors = dir_.path() / "stderr.txt";
  EXPECT_EQ(wait_exit(start({}, errors), std::chrono::seconds(60)), 1);
  const std::string shown = testing::read_bytes(errors);
  EXPECT_NE(
      shown.find("미르담을 시작할 수 없습니다.\n\n미르담이 이미 이 자료 폴더(" + root.string()),
      std::string::npos)
      << shown;
  EXPECT_NE(shown.find("기록 파일: " + (root / "logs" / "startup-error.txt").string()),
            std::string::npos);
  EXPECT_EQ(testing::read_bytes(root / "data" / "settings.json"), "teacher's own bytes");
  EXPECT_NE(testing::read_bytes(root / "logs" / "app.log").find("ERROR mireudam: 시작 실패: "),
            std::string::npos);
}

TEST_F(ProgramTest, HelpAndVersionPrintAndEndWithoutStarting) {
  struct Case {
    const char* argument;
    std::string printed;  // a part of stdout
  };
  const Case kCases[] = {
      {"--help", "  --after <pid>"},
      {"--version", "미르담 0.8.8\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    const fs::path out = dir_.path() / "stdout.txt";
    const fs::path errors = dir_.path() / "stderr.txt";
    EXPECT_EQ(wait_exit(start({c.argument}, errors, out), std::chrono::seconds(60)), 0);
    EXPECT_NE(testing::read_bytes(out).find(c.printed), std::string::npos)
        << testing::read_bytes(out);
    EXPECT_EQ(testing::read_bytes(errors), "");
    // A missing data folder shows that the program ended before the start touched its root.
    EXPECT_FALSE(fs::exists(local() / "Mireudam"));
  }
}

TEST_F(ProgramTest, AnUnknownOptionIsNamedAndIgnored) {
  const fs::path root = local() / "Mireudam";
  fs::create_directories(root / "data");
  auto lock = storage::lock_data_folder(storage::build_data_paths(root, dir_.path(), false, false));
  ASSERT_TRUE(lock);
  const fs::path errors = dir_.path() / "stderr.txt";
  // The start goes on as before: here to the held root, which ends it with 1.
  EXPECT_EQ(wait_exit(start({"--frobnicate"}, errors), std::chrono::seconds(60)), 1);
  const std::string shown = testing::read_bytes(errors);
  // Position 0 requires the notice to be the first thing on stderr, ahead of the startup message.
  EXPECT_EQ(shown.find("알 수 없는 옵션입니다: --frobnicate (쓸 수 있는 옵션: mireudam --help)\n"),
            0u)
      << shown;
  EXPECT_NE(shown.find("미르담이 이미 이 자료 폴더("), std::string::npos) << shown;
}

TEST_F(ProgramTest, TrialRunEndsOnTerminate) {
  const fs::path log_file = local() / "Mireudam-Trial" / "app" / "logs" / "app.log";
  const pid_t pid = start({"--trial"}, dir_.path() / "stderr.txt");
  // One deadline covers both waits below. When it passes, the signal is still sent and the exit
  // code decides the test.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (testing::read_bytes(log_file).find("미르담 시작") == std::string::npos &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The event loop runs once the program catches SIGTERM instead of dying of it.
  while (!catches_terminate(pid) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGTERM);
  // 0 means that the program handled the signal and left its loop; being killed by it would give
  // -1.
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(30)), 0);
  EXPECT_NE(testing::read_bytes(log_file).find("미르담 시작 version=\"0.8.8\" trial=true"),
            std::string::npos);
}

}  // namespace
}  // namespace mireudam::app
