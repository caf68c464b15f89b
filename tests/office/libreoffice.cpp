/*
 * Runs LibreOffice as a child process for the tests and moves file contents in and out of strings.
 * A conversion looks up the program, builds the arguments, forks, and then polls until the child
 * ends or the deadline passes. The child leads its own process group, so one signal reaches any
 * helpers that stay in that group.
 */
#include "office/libreoffice.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace mireudam::testing {

std::optional<std::filesystem::path> find_soffice() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "soffice";
    // An empty PATH element is skipped; it would otherwise turn into the relative path "soffice".
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string csv_format() { return "csv:Text - txt - csv (StarCalc):44,34,76,1"; }

bool libreoffice_convert(const std::vector<std::filesystem::path>& files, const std::string& format,
                         const std::filesystem::path& out, const std::filesystem::path& work) {
  const auto soffice = find_soffice();
  if (!soffice) return false;
  std::vector<std::string> args = {
      soffice->string(), "--headless",
      "--norestore",     "-env:UserInstallation=file://" + (work / "profile").string(),
      "--convert-to",    format,
      "--outdir",        out.string()};
  for (const auto& file : files) args.push_back(file.string());
  // The pointers lead into the strings of args, so args must not change from here on. execv needs
  // the closing null.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Set by the child here and by the parent after the fork, so the group exists whichever of
    // them runs first.
    setpgid(0, 0);
    setenv("HOME", work.c_str(), 1);
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and buffers copied from the test
    // process, and 127 makes the conversion count as failed.
    _exit(127);
  }
  setpgid(child, child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    done = waitpid(child, &status, WNOHANG) == child;
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-child, SIGKILL);  // the run and anything it left behind
  // After a timeout the killed child still has to be reaped. done stays false, so the result is
  // false whatever the status says.
  if (!done) waitpid(child, &status, 0);
  return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace mireudam::testing
