// The real program started for a test in its headless bridge mode, as the browser tests start
// it: a private HOME, TMPDIR and local application-data folder, the bridge's tokens written to a
// file of the test's, its standard error into <home>/stderr.txt. Then the tokens file read once
// the program (or a restarted one) has written it, and commands called over the bridge.
// One test thread uses these.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mireudam::testing {

struct HeadlessStart {
  std::filesystem::path program;  // the executable
  std::filesystem::path home;     // HOME and TMPDIR
  std::filesystem::path local_app_data;
  std::filesystem::path tokens_file;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=value entries added to the program's own
};

// The new process's id (sanitizer options passed on); a test failure when it cannot start.
pid_t start_headless_program(const HeadlessStart& start);

// `program` with `arguments`, its environment exactly `environment` and the sanitizer options,
// its standard error into `errors`. The new process's id; a test failure when it cannot start.
pid_t start_program(const std::filesystem::path& program, std::vector<std::string> arguments,
                    std::vector<std::string> environment, const std::filesystem::path& errors);

// The exit code of the child `pid`, or -1 when it was killed by a signal or had not ended within
// `limit` (it is killed then).
int wait_program_exit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60));

// The tokens file's content once it is written and `accept` takes it (any content without one),
// waiting 60 s at most; else a test failure and an empty object.
nlohmann::json wait_for_tokens(const std::filesystem::path& tokens_file,
                               const std::function<bool(const nlohmann::json&)>& accept = {});

// Kills every process started for `tokens_file` (its environment names that file), restarted
// copies a test never heard of included, so that none outlives the test.
void kill_programs_of(const std::filesystem::path& tokens_file);

// POST /invoke/<name> from `window` with its token, 60 s read timeout.
httplib::Result invoke_program(const nlohmann::json& tokens, const std::string& window,
                               const std::string& name, const std::string& body = "{}");

}  // namespace mireudam::testing
