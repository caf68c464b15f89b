/*
 * Checks how command-line arguments become launch options, a launch request and a list of unknown
 * options, and how options are turned back into arguments for a restart. The parsing tests are
 * tables of argument lists; the restart test feeds the output of restart_arguments to
 * parse_launch_options, so the two have to agree. The process tests start real sleep children
 * through posix_spawnp and time wait_for_process, so they need a sleep program on the PATH and
 * leave margins for a slow machine.
 */
#include "base/launch_options.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace mireudam::base {
namespace {

TEST(LaunchOptionsTest, ParsesTheOptionTable) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    LaunchOptions expected;
  };
  // The expected values are the process id to wait for, the trial flag and the reset flag. A reset
  // switches the trial on as well, so "--trial-reset" alone gives {none, true, true}. The id must
  // fit 32 unsigned bits: 4294967295 is taken and 4294967296 leaves no id. An unusable later
  // "--after" also clears an earlier good one, so "1234" followed by "x" ends with no id.
  const Case kCases[] = {
      {"nothing", {}, {}},
      {"trial then reset", {"--trial", "--trial-reset"}, {std::nullopt, true, true}},
      {"reset alone", {"--trial-reset"}, {std::nullopt, true, true}},
      {"after and trial", {"--after", "1234", "--trial"}, {1234, true, false}},
      {"plus sign", {"--after", "+1234"}, {1234, false, false}},
      {"largest id", {"--after", "4294967295"}, {4294967295u, false, false}},
      {"zero", {"--after", "0"}, {0, false, false}},
      {"after last", {"--after"}, {}},
      {"negative", {"--after", "-5"}, {}},
      {"too large", {"--after", "4294967296"}, {}},
      {"letters", {"--after", "12a"}, {}},
      {"hex", {"--after", "0x10"}, {}},
      {"space", {"--after", " 12"}, {}},
      {"sign alone", {"--after", "+"}, {}},
      {"later unusable clears", {"--after", "1234", "--after", "x"}, {}},
      {"later usable wins", {"--after", "1", "--after", "2"}, {2, false, false}},
      {"value consumed as is", {"--after", "--trial"}, {}},
      {"other case", {"--TRIAL"}, {}},
      {"attached value", {"--trial=1"}, {}},
      {"slash", {"/trial"}, {}},
      {"not unicode skipped", {std::string("--trial\xFF"), "--trial"}, {std::nullopt, true, false}},
      {"not unicode value", {"--after", "12", "--after", std::string("1\xFF")}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_launch_options(c.arguments), c.expected);
  }
}

TEST(LaunchOptionsTest, HelpVersionAndUnknownOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    LaunchRequest request;
    std::vector<std::string> unknown;
  };
  // "--after" swallows the next argument whatever it looks like, so "--after --help" remains a
  // normal run and "--help" is not reported as unknown either. "/trial" and "file.txt" do not
  // begin with a dash and are passed over in silence, as is an argument that is not valid Unicode.
  const Case kCases[] = {
      {"nothing", {}, LaunchRequest::kRun, {}},
      {"known only", {"--trial", "--after", "12", "--trial-reset"}, LaunchRequest::kRun, {}},
      {"help", {"--trial", "--help"}, LaunchRequest::kHelp, {}},
      {"help wins", {"--version", "--help"}, LaunchRequest::kHelp, {}},
      {"version", {"--version"}, LaunchRequest::kVersion, {}},
      {"value of after", {"--after", "--help"}, LaunchRequest::kRun, {}},
      {"unknown",
       {"--TRIAL", "-h", "--trial=1", "/trial", "file.txt"},
       LaunchRequest::kRun,
       {"--TRIAL", "-h", "--trial=1"}},
      {"not unicode", {std::string("--x\xFF")}, LaunchRequest::kRun, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launch_request(c.arguments), c.request);
    EXPECT_EQ(unknown_options(c.arguments), c.unknown);
  }
  // Every option the program takes has its line.
  for (const char* option :
       {"--trial ", "--trial-reset ", "--after <pid> ", "--help ", "--version "}) {
    // The space at the end of each name matters: "--trial " cannot be found inside "--trial-reset
    // ", so each option needs its own entry in the text.
    EXPECT_NE(launch_help_text().find(option), std::string::npos) << option;
  }
}

TEST(LaunchOptionsTest, RestartArgumentsParseBack) {
  // Because a reset implies the trial, "--trial-reset" is written alone and "--trial" is left out.
  EXPECT_EQ(restart_arguments({4321, true, true}),
            (std::vector<std::string>{"--trial-reset", "--after", "4321"}));
  EXPECT_EQ(restart_arguments({std::nullopt, true, false}), std::vector<std::string>{"--trial"});
  EXPECT_EQ(restart_arguments({}), std::vector<std::string>{});
  EXPECT_EQ(restart_arguments({0, false, false}), (std::vector<std::string>{"--after", "0"}));
  for (const LaunchOptions& options :
       {LaunchOptions{4321, true, true}, LaunchOptions{7, true, false}, LaunchOptions{},
        LaunchOptions{0, false, false}, LaunchOptions{4294967295u, false, false}}) {
    // Going through the arguments must lose nothing. The sample with a reset also has the trial
    // set, since parsing "--trial-reset" sets both. The id 0 has to survive as a value, distinct
    // from no id at all.
    const auto arguments = restart_arguments(options);
    EXPECT_EQ(parse_launch_options(arguments), options);
  }
}

// Starts a child of the test process. The caller has to reap it with waitpid, or it stays behind
// as a zombie.
pid_t spawn_sleep(const char* seconds) {
  pid_t pid = 0;
  char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>(seconds), nullptr};
  EXPECT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  return pid;
}

std::chrono::milliseconds time_wait(std::uint32_t pid) {
  // The steady clock is used because a change of the system time during the wait would distort the
  // result.
  const auto start = std::chrono::steady_clock::now();
  wait_for_process(pid);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

TEST(WaitForProcessTest, ReturnsWhenTheProcessEnds) {
  // The child is not reaped before the wait, and an ended child keeps its id until it is reaped.
  // The wait therefore has to notice that the process ended, not that its id disappeared. The
  // lower bound is 250 ms and not 300 because the clock starts only after the spawn.
  const pid_t child = spawn_sleep("0.3");
  const auto waited = time_wait(static_cast<std::uint32_t>(child));
  EXPECT_GE(waited.count(), 250);
  EXPECT_LT(waited.count(), 3000);
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(WaitForProcessTest, ReturnsAtOnceWithoutAProcess) {
  const pid_t gone = spawn_sleep("0");
  int status = 0;
  ::waitpid(gone, &status, 0);  // reaped: the id names no process now
  EXPECT_LT(time_wait(static_cast<std::uint32_t>(gone)).count(), 200);
  // Neither number is an ordinary process id. Cast to a signed 32-bit pid_t, 4294967295 becomes
  // -1, and both 0 and -1 have special meanings for kill and waitpid, so they must not lead to a
  // wait.
  EXPECT_LT(time_wait(0).count(), 200);
  EXPECT_LT(time_wait(4294967295u).count(), 200);
}

}  // namespace
}  // namespace mireudam::base
