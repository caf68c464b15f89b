/*
 * Starts a program as a child process, waits for the JSON file with its port and window tokens,
 * and posts commands to it over loopback HTTP. start_headless_program() only builds the
 * environment and leaves the spawning to start_program(). The object that wait_for_tokens()
 * returns is what invoke_program() needs. At the end wait_program_exit() reaps a direct child,
 * while kill_programs_of() finds processes by their environment and so reaches those whose id the
 * test doesn't have.
 */
#include "support/headless_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace mireudam::testing {

pid_t start_headless_program(const HeadlessStart& start) {
  std::vector<std::string> env = {"LOCALAPPDATA=" + start.local_app_data.string(),
                                  "TMPDIR=" + start.home.string(),
                                  "HOME=" + start.home.string(),
                                  "PATH=/usr/bin:/bin",
                                  "MRD_HEADLESS=1",
                                  "MRD_BRIDGE_TOKENS=" + start.tokens_file.string()};
  env.insert(env.end(), start.environment.begin(), start.environment.end());
  return start_program(start.program, start.arguments, std::move(env), start.home / "stderr.txt");
}

pid_t start_program(const std::filesystem::path& program, std::vector<std::string> arguments,
                    std::vector<std::string> environment, const std::filesystem::path& errors) {
  // The child inherits nothing from the test's environment, so sanitizer settings must be copied
  // over by hand.
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(passed)) {
      environment.push_back(std::string(passed) + "=" + value);
    }
  }
  std::string path = program.string();
  // argv and envp hold bare pointers into these strings, so the strings and their vectors must
  // stay unchanged until the spawn is done.
  std::vector<char*> argv = {path.data()};
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opens the file as descriptor 2 in the child only; the test's own standard error stays as it
  // is.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_program_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs; once it has ended, the same call
  // reaps it and fills in the status.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The blocking wait after the kill reaps the child, so no zombie is left behind.
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

nlohmann::json wait_for_tokens(const std::filesystem::path& tokens_file,
                               const std::function<bool(const nlohmann::json&)>& accept) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(tokens_file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that is missing or created but not yet written reads as empty, and the loop tries
    // again.
    if (!text.empty()) {
      auto value = nlohmann::json::parse(text);
      // After a restart the old file may still be there; `accept` lets the caller turn it down and
      // wait for the new one.
      if (!accept || accept(value)) return value;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "no tokens file from the program";
  return nlohmann::json::object();
}

void kill_programs_of(const std::filesystem::path& tokens_file) {
  const std::string marker = "MRD_BRIDGE_TOKENS=" + tokens_file.string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Folders in /proc with purely numeric names are processes; the rest is skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    // The entries in environ are separated by NUL bytes. Comparing a whole entry keeps a longer
    // path with the same beginning from matching.
    while (std::getline(in, variable, '\0')) {
      if (variable == marker) {
        ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
        break;
      }
    }
  }
}

httplib::Result invoke_program(const nlohmann::json& tokens, const std::string& window,
                               const std::string& name, const std::string& body) {
  // `tokens` must hold "port" and, under "tokens", an entry for `window`.
  httplib::Client client("127.0.0.1", tokens["port"].get<int>());
  client.set_read_timeout(std::chrono::seconds(60));
  return client.Post(("/invoke/" + name).c_str(),
                     {{"x-window-token", tokens["tokens"][window].get<std::string>()}}, body,
                     "application/json");
}

}  // namespace mireudam::testing
