// Start to first answer: the program is started headless with its page bridge on an empty data
// folder, as the browser tests start it (MRD_HEADLESS=1, MRD_BRIDGE_TOKENS, a private HOME,
// LOCALAPPDATA and TMPDIR), and timed from the spawn until its first command (class_list) is
// answered. Beside it the floor: a bare HTTP server of the same library, started as a new process
// the same way (this program, run as `--echo`, writes its port to the same file), timed to its
// first answer. Prints
// the medians of the runs, their ratio, and the shared libraries each process has mapped when it
// answers (from /proc/<pid>/maps), the desktop stack's among them. Run from a Release build:
//   mireudam_start_bench [runs] [path of the mireudam program]
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kDefaultRuns = 7;
constexpr auto kStartLimit = std::chrono::seconds(30);

struct Mapped {
  std::size_t libraries = 0;
  std::size_t desktop = 0;  // GTK, GDK, WebKit, JavaScriptCore, the tray indicator, keybinder
};

struct Run {
  double ms = 0;
  Mapped mapped;
};

// --- the floor: answers every POST with "[]" --------------------------------------------------

int run_echo_server() {
  const char* tokens_file = std::getenv("MRD_BRIDGE_TOKENS");
  if (tokens_file == nullptr) return 2;
  httplib::Server server;
  server.Post(R"(/invoke/.*)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("[]", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  const nlohmann::json tokens = {{"port", port}, {"tokens", {{"main", "echo"}}}, {"pid", getpid()}};
  const fs::path partial = std::string(tokens_file) + ".tmp";
  std::ofstream(partial) << tokens.dump();
  fs::rename(partial, tokens_file);
  return server.listen_after_bind() ? 0 : 1;
}

// --- one measured start ------------------------------------------------------------------------

Mapped mapped_libraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> paths;
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = fs::path(path).filename().string();
    const std::size_t so = name.find(".so");
    if (so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.')) {
      paths.insert(path);
    }
  }
  Mapped mapped;
  mapped.libraries = paths.size();
  for (const std::string& path : paths) {
    const std::string name = fs::path(path).filename().string();
    for (const char* desktop : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore",
                                "appindicator", "libkeybinder"}) {
      if (name.starts_with(desktop)) {
        ++mapped.desktop;
        break;
      }
    }
  }
  return mapped;
}

std::optional<nlohmann::json> read_tokens(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (text.str().empty()) return std::nullopt;
  nlohmann::json tokens = nlohmann::json::parse(text.str(), nullptr, false);
  if (tokens.is_discarded() || !tokens.contains("port")) return std::nullopt;
  return tokens;
}

void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < limit) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Starts `argv` on a fresh empty folder and answers the time until class_list was answered.
Run start_once(const std::vector<std::string>& argv) {
  const fs::path dir = fs::temp_directory_path() / ("mrd-start-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path tokens_file = dir / "bridge.json";
  std::vector<std::string> variables = {
      "LOCALAPPDATA=" + (dir / "local").string(), "TMPDIR=" + dir.string(),
      "HOME=" + dir.string(), "PATH=/usr/bin:/bin", "MRD_HEADLESS=1",
      "MRD_BRIDGE_TOKENS=" + tokens_file.string()};
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(passed)) variables.push_back(std::string(passed) + "=" + value);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& variable : variables) env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto started = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);

  std::optional<httplib::Result> answer;
  while (Clock::now() - started < kStartLimit) {
    if (auto tokens = read_tokens(tokens_file)) {
      httplib::Client client("127.0.0.1", (*tokens)["port"].get<int>());
      const httplib::Headers headers = {
          {"x-window-token", (*tokens)["tokens"]["main"].get<std::string>()}};
      answer = client.Post("/invoke/class_list", headers, "{}", "application/json");
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const std::chrono::duration<double, std::milli> took = Clock::now() - started;
  Run run{took.count(), mapped_libraries(pid)};
  end_child(pid);
  if (!answer || !*answer || (*answer)->status != 200) {
    std::fprintf(stderr, "%s gave no answer (its standard error is in %s)\n", args[0],
                 (dir / "stderr.txt").c_str());
    std::exit(1);
  }
  fs::remove_all(dir);
  return run;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--echo") return run_echo_server();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
  const std::string program = argc > 2 ? argv[2] : MIREUDAM_PROGRAM;
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::vector<double> program_ms;
  std::vector<double> echo_ms;
  Mapped program_mapped;
  Mapped echo_mapped;
  for (int i = 0; i < runs; ++i) {
    // Taken in turns, so that a busy moment of the machine falls on both.
    const Run echo = start_once({self, "--echo"});
    const Run started = start_once({program});
    echo_ms.push_back(echo.ms);
    program_ms.push_back(started.ms);
    echo_mapped = echo.mapped;
    program_mapped = started.mapped;
  }
  const double program_median = median(program_ms);
  const double echo_median = median(echo_ms);
  std::printf("start to first answer, empty folder, headless (median of %d)\n", runs);
  std::printf("  program      %8.1f ms  (fastest %.1f)  %zu shared libraries mapped, %zu of the desktop\n",
              program_median, *std::min_element(program_ms.begin(), program_ms.end()),
              program_mapped.libraries, program_mapped.desktop);
  std::printf("  echo server  %8.1f ms  (fastest %.1f)  %zu shared libraries mapped\n", echo_median,
              *std::min_element(echo_ms.begin(), echo_ms.end()), echo_mapped.libraries);
  std::printf("  ratio        %8.2fx\n", program_median / echo_median);
  namespace bench = mireudam::bench;
  bench::print_row({"headless start to first answer, empty folder",
                    bench::fixed(program_median, 1) + " ms",
                    "bare HTTP server " + bench::fixed(echo_median, 1) + " ms",
                    bench::fixed(program_median / echo_median) + "x", "-", runs,
                    "fastest " +
                        bench::fixed(*std::min_element(program_ms.begin(), program_ms.end()), 1) +
                        " ms",
                    true, false});
  return 0;
}
