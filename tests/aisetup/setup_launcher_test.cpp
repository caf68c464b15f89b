/*
 * Runs real child processes through SetupLauncher and checks what they are given, how their output
 * comes back and how they end. FakeSetupTool links one fake program under a chosen name and writes
 * the script it follows; the environment built from it tells the program where that script is. A
 * test then spawns a SetupChild, reads the output stream, perhaps sends input or kills the
 * program, and waits for the exit report. Tests about arguments, folder and variables have the
 * program write a record file, which must be read after the program has ended.
 */
#include "aisetup/internal/setup_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "support/command_harness.h"
#include "support/process_probe.h"

namespace mireudam::ai::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, so a missing record shows up as a failed
// comparison in the test.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fake tool linked as <temp>/bin/<name>, a script for it and a home folder.
class FakeSetupTool {
 public:
  // The name matters because the launcher judges a program by its file name: "claude" is accepted
  // and "bash" is refused. A test that needs a path from this folder in its script passes an empty
  // script first and rewrites script_path() afterwards, before it spawns.
  explicit FakeSetupTool(const std::string& script, const char* name = "claude") {
    fs::create_directories(temp_.path() / "bin");
    fs::create_directories(home());
    program_ = temp_.path() / "bin" / name;
    fs::create_symlink(MIREUDAM_FAKE_TOOL, program_);
    std::ofstream(script_path(), std::ios::binary) << script;
  }
  const fs::path& program() const { return program_; }
  fs::path home() const { return temp_.path() / "home"; }
  fs::path file(const char* name) const { return temp_.path() / name; }
  fs::path script_path() const { return temp_.path() / "tool.script"; }
  // Adds the script's path behind the caller's variables. Without it in the environment the fake
  // program has no script to follow.
  ChildEnv env(ChildEnv more = {}) const {
    more.emplace_back("MRD_FAKE_TOOL_SCRIPT", script_path().string());
    return more;
  }
  SetupCommand command() const {
    SetupCommand c;
    c.program = program_;
    return c;
  }

 private:
  testing::TempDir temp_;
  fs::path program_;
};

// The launcher is a temporary that is gone when this returns, so the child handle has to work
// without it.
SetupChild spawn(const EnvironmentSource& environment, const SetupCommand& command) {
  auto child = SetupLauncher(environment).spawn_setup_process(command);
  EXPECT_TRUE(child) << (child ? "" : child.error().message);
  return std::move(*child);
}

// Joins chunks until receive() gives nothing, which means the stream has ended. It blocks while
// the program keeps its output open, so close the input or kill the program first where the script
// would not end by itself.
std::string drain(SetupChild& child) {
  std::string all;
  while (auto chunk = child.output().receive()) all += *chunk;
  return all;
}

// Gives what follows the prefix, in file order: with "arg " the line "arg auth" yields "auth".
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
  }
  return found;
}

TEST(SetupLauncher, CommandCheckTable) {
  struct Case {
    const char* program;
    const char* refusal;  // nullptr: accepted
  };
  // The path must be absolute, and that is judged before the name: "claude" is an accepted name
  // but is refused here as relative. The name is compared without regard to case and may end in
  // ".exe", while "node.sh" is no match for "node". The refusal quotes the name in lower case, as
  // "PowerShell" shows.
  const Case kCases[] = {
      {"/opt/nodejs/bin/NODE", nullptr},
      {"/home/t/.local/bin/claude", nullptr},
      {"/usr/lib/node_modules/x/Claude.EXE", nullptr},
      {"/home/t/.local/bin/codex", nullptr},
      {"claude", "절대 경로가 아닙니다: claude"},
      {"bin/node", "절대 경로가 아닙니다: bin/node"},
      {"/bin/bash", "이 프로그램은 실행하지 않습니다: bash"},
      {"/usr/bin/PowerShell", "이 프로그램은 실행하지 않습니다: powershell"},
      {"/usr/bin/node.sh", "이 프로그램은 실행하지 않습니다: node.sh"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    SetupCommand command;
    command.program = c.program;
    const auto checked = check_setup_command(command);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.refusal);
    }
  }
}

TEST(SetupLauncher, ARefusedCommandStartsNothing) {
  // The link is named "bash", so the refusal comes from the name alone; the program behind it
  // could run and would leave a record.
  FakeSetupTool tool("", "bash");
  const fs::path recorded = tool.file("record.txt");
  std::ofstream(tool.script_path()) << "record " << recorded.string() << "\n";
  const FixedEnvironment environment(tool.env({{"HOME", tool.home().string()}}));
  const auto child = SetupLauncher(environment).spawn_setup_process(tool.command());
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().message, "이 프로그램은 실행하지 않습니다: bash");
  // No system call failed, so there is no OS error, and such a failure is classed as a failed
  // install.
  EXPECT_FALSE(child.error().os);
  EXPECT_EQ(start_failure_kind(child.error()), SetupFailure::kInstallFailed);
  // Gives a program started by mistake time to write its record before the record's absence is
  // taken as proof.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(recorded));
}

TEST(SetupLauncher, TheProgramGetsTheTeachersEnvironmentWithoutCredentials) {
  FakeSetupTool tool("");
  const fs::path recorded = tool.file("record.txt");
  std::ofstream(tool.script_path()) << "record " << recorded.string() << "\n";
  // The lower-case "anthropic_api_key" shows that credential names are matched without regard to
  // case.
  const FixedEnvironment environment(tool.env({{"anthropic_api_key", "k1"},
                                               {"ANTHROPIC_AUTH_TOKEN", "k2"},
                                               {"CLAUDE_CODE_OAUTH_TOKEN", "k3"},
                                               {"DISPLAY", ":0"},
                                               {"PATH", "/usr/bin"},
                                               {"HOME", tool.home().string()}}));
  SetupCommand command = tool.command();
  // The last argument would run a command if a shell were in between; it must arrive as plain
  // text.
  command.args = {"auth", "login", "$(touch x)"};
  // The command's own variables are filtered too: Foo_Token and NODE_OPTIONS must not arrive. PATH
  // replaces the inherited "/usr/bin", while "path" stays a variable of its own because names
  // differ by case here.
  command.env = {{"Foo_Token", "t"}, {"NODE_OPTIONS", "--require x"}, {"PATH", "/x"},
                 {"path", "/y"}};
  SetupChild child = spawn(environment, command);
  const auto report = child.wait_exit();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->exit_code, 0);

  const std::string text = read_file(recorded);
  EXPECT_EQ(lines_starting(text, "arg "),
            (std::vector<std::string>{tool.program().string(), "auth", "login", "$(touch x)"}));
  EXPECT_EQ(lines_starting(text, "cwd "), std::vector<std::string>{tool.home().string()});
  const std::vector<std::string> env = lines_starting(text, "env ");
  // The whole list is compared, so a variable that slips through the filter fails the test even if
  // nobody thought to name it.
  EXPECT_EQ(env, (std::vector<std::string>{"DISPLAY=:0", "HOME=" + tool.home().string(),
                                           "MRD_FAKE_TOOL_SCRIPT=" + tool.script_path().string(),
                                           "PATH=/x", "path=/y"}));
}

TEST(SetupLauncher, WithoutAHomeFolderTheProgramRunsInThePrivateTempFolder) {
  const auto temp = platform::system_temp_folder();
  ASSERT_TRUE(temp);
  FakeSetupTool tool("");
  const fs::path recorded = tool.file("record.txt");
  std::ofstream(tool.script_path()) << "record " << recorded.string() << "\n";
  // Three ways to have no usable home: the variable is not set, it names a folder that does not
  // exist, or it names a file.
  for (const ChildEnv& home : {ChildEnv{}, ChildEnv{{"HOME", (tool.home() / "gone").string()}},
                               ChildEnv{{"HOME", tool.script_path().string()}}}) {
    SCOPED_TRACE(home.empty() ? "unset" : home.front().second);
    // A record left by the round before would otherwise satisfy the check even if this round wrote
    // nothing.
    fs::remove(recorded);
    const FixedEnvironment environment(tool.env(home));
    SetupChild child = spawn(environment, tool.command());
    ASSERT_TRUE(child.wait_exit());
    EXPECT_EQ(lines_starting(read_file(recorded), "cwd "),
              std::vector<std::string>{temp->string()});
  }
}

TEST(SetupLauncher, BothPipesFeedOneStreamInTheOrderRead) {
  // Two pipes have no order between them, so the pauses let one line be read before the next is
  // written to the other pipe.
  FakeSetupTool tool("err 하나\nsleep 100\nout 둘\nsleep 100\nerr 셋\n");
  const FixedEnvironment environment(tool.env());
  SetupChild child = spawn(environment, tool.command());
  EXPECT_EQ(drain(child), "하나\n둘\n셋\n");
  EXPECT_EQ(child.wait_exit()->exit_code, 0);
}

TEST(SetupLauncher, ACharacterSplitBetweenReadsBecomesReplacementCharacters) {
  // "가" is EA B0 80, written in two parts.
  FakeSetupTool tool("raw EA\nsleep 200\nraw B080\n");
  const FixedEnvironment environment(tool.env());
  SetupChild child = spawn(environment, tool.command());
  EXPECT_EQ(drain(child), "\uFFFD\uFFFD\uFFFD");
}

TEST(SetupLauncher, InputLinesReachStdinUnchangedAndClosingEndsIt) {
  FakeSetupTool tool("echo-stdin\nout 입력 끝\n");
  const FixedEnvironment environment(tool.env());
  SetupCommand command = tool.command();
  command.pipe_stdin = true;
  SetupChild child = spawn(environment, command);
  ASSERT_NE(child.input(), nullptr);
  ASSERT_TRUE(child.input()->send("code#state 코드\n"));
  // A line may come in several chunks, so reading goes on until the line end. If the stream ends
  // early, the "\n" put in its place stops the loop and the comparison below fails.
  std::string seen;
  while (seen.find('\n') == std::string::npos) seen += child.output().receive().value_or("\n");
  EXPECT_EQ(seen, "got code#state 코드\n");
  // The script goes on to its last line once its input has ended, so drain() would wait for ever
  // with the pipe still open.
  child.close_input();
  EXPECT_EQ(drain(child), "입력 끝\n");
  EXPECT_EQ(child.wait_exit()->exit_code, 0);

  // Without a pipe the program reads the null device.
  SetupChild plain = spawn(environment, tool.command());
  EXPECT_EQ(plain.input(), nullptr);
  EXPECT_EQ(drain(plain), "입력 끝\n");
}

TEST(SetupLauncher, KillingAPlainProgramThatIgnoresTerminationReportsOnce) {
  FakeSetupTool tool("ignore-term\nout 준비\nsleep 60000\n");
  const FixedEnvironment environment(tool.env());
  SetupChild child = spawn(environment, tool.command());
  // The line comes after "ignore-term" in the script, so once it is read the program already
  // ignores the termination signal.
  EXPECT_EQ(child.output().receive(), "준비\n");
  // A deadline that passes gives no report and leaves the child as it was, so it can be waited for
  // again.
  EXPECT_FALSE(child.wait_exit({}, Clock::now() + 200ms));
  const auto killed_at = Clock::now();
  child.kill();
  // A second kill while the first is still under way must do no harm.
  child.kill();
  const auto report = child.wait_exit({}, Clock::now() + 10s);
  ASSERT_TRUE(report);
  // The script would sleep for 60 seconds and ignores a polite request, so an end within 6 seconds
  // means the kill went further than that request.
  EXPECT_LT(Clock::now() - killed_at, 6s);
  // A program ended by a signal has no exit code, which is not an error of the wait itself.
  EXPECT_EQ(report->exit_code, std::nullopt);
  EXPECT_FALSE(report->wait_error);
  EXPECT_EQ(drain(child), "");
}

TEST(SetupLauncher, KillingAKillOnCloseProgramEndsItsSession) {
  FakeSetupTool tool("");
  const fs::path pids = tool.file("pids");
  // One grandchild stays in the program's process group and one gets its own. A signal to the
  // group would miss the second, so the test looks at the whole session.
  std::ofstream(tool.script_path())
      << "pidfile " << pids.string() << "\ngrandchild group 60000\ngrandchild own-group 60000\n"
      << "out 시작\nsleep 60000\n";
  const FixedEnvironment environment(tool.env());
  SetupCommand command = tool.command();
  command.use_job = true;
  SetupChild child = spawn(environment, command);
  // This line is written after the pid file and the grandchildren steps, so the file is complete
  // when it is read below.
  EXPECT_EQ(child.output().receive(), "시작\n");
  std::istringstream recorded(read_file(pids));
  pid_t pid = 0, sid = 0;
  recorded >> pid >> sid;
  // A failed read leaves zero here, and the check at the end would then prove nothing about the
  // program's session.
  ASSERT_GT(sid, 0);
  child.kill();
  ASSERT_TRUE(child.wait_exit({}, Clock::now() + 10s));
  EXPECT_FALSE(testing::session_alive(sid));
}

TEST(SetupLauncher, AKillAfterTheEndChangesNothing) {
  FakeSetupTool tool("out 끝\nexit 4\n");
  const FixedEnvironment environment(tool.env());
  SetupChild child = spawn(environment, tool.command());
  ASSERT_EQ(child.wait_exit()->exit_code, 4);
  child.kill();
  std::this_thread::sleep_for(50ms);
  // The report is kept: a second wait gives the same code 4, not a signal death or an error. The
  // output can also still be read after the end.
  EXPECT_EQ(child.wait_exit()->exit_code, 4);
  EXPECT_EQ(drain(child), "끝\n");
}

TEST(SetupLauncher, AProgramLeftToEndByItselfIsReaped) {
  FakeSetupTool tool("sleep 300\nexit 0\n");
  // A home of its own: without one the program starts in the machine's temp folder, and what the
  // fake records of its folder at its end (the start of every file there) can outlast the wait.
  const FixedEnvironment environment(tool.env({{"HOME", tool.home().string()}}));
  int pid = 0;
  {
    SetupChild child = spawn(environment, tool.command());
    // The number is kept because the handle goes at the end of this block, while the program still
    // has most of its 300 ms to sleep.
    pid = child.pid();
  }
  // Dropping the handle neither kills the program nor waits for it.
  ASSERT_TRUE(testing::process_state(pid).has_value()) << "still running after the handle went";
  // A child that has ended but was never waited for keeps its process entry, so the entry
  // vanishing shows that something reaped it.
  const auto until = Clock::now() + 5s;
  while (testing::process_state(pid) && Clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(testing::process_state(pid), std::nullopt);
}

TEST(SetupLauncher, AFileWithoutExecutePermissionFailsWithEacces) {
  testing::TempDir temp;
  const fs::path program = temp.path() / "node";
  // A copy, not a link as elsewhere: changing permissions follows a link and would take the
  // execute right from the shared fake program. The name "node" passes the command check, so the
  // failure comes from starting it.
  fs::copy_file(MIREUDAM_FAKE_TOOL, program);
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  const FixedEnvironment environment(ChildEnv{{"HOME", temp.path().string()}});
  SetupCommand command;
  command.program = program;
  const auto child = SetupLauncher(environment).spawn_setup_process(command);
  ASSERT_FALSE(child);
  ASSERT_TRUE(child.error().os);
  EXPECT_EQ(child.error().os->code, EACCES);
  // The OS error decides the kind: EACCES means a blocked script, whereas a refusal by name,
  // without an OS error, counts as a failed install.
  EXPECT_EQ(start_failure_kind(child.error()), SetupFailure::kScriptBlocked);
}

}  // namespace
}  // namespace mireudam::ai::setup
