/*
 * Turns the fake tool's log into one JSON object per invocation and answers questions about such
 * an object. fake_tool_calls reads the file; the other functions take the objects it returns and
 * decode base64 fields when asked. Only pids_end_within looks beyond the log, polling the
 * processes whose pids were logged.
 */
#include "support/fake_tool_calls.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/process_probe.h"
#include "util/base64.h"

namespace mireudam::testing {

std::vector<nlohmann::json> fake_tool_calls(const std::filesystem::path& program) {
  std::ifstream in(program.string() + ".calls", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  // Only whole lines: a tool may be writing its line while a test reads the log.
  std::vector<nlohmann::json> lines;
  // With "A\nB" the search finds the feed at 1 and then nothing, so A is parsed and the unfinished
  // B is left for a later read.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
  }
  return lines;
}

std::string call_stdin(const nlohmann::json& call) {
  return util::base64_decode(call.at("stdin").get<std::string>()).value_or("<bad base64>");
}

std::vector<std::string> call_args(const nlohmann::json& call) {
  auto argv = call.at("argv").get<std::vector<std::string>>();
  return std::vector<std::string>(argv.begin() + 1, argv.end());
}

std::optional<std::string> call_env(const nlohmann::json& call, const std::string& name) {
  for (const auto& entry : call.at("env")) {
    const std::string text = entry.get<std::string>();
    // The "=" belongs to the prefix so that HOME does not match HOMEPAGE=x. A variable set to
    // nothing gives an empty string, not nullopt.
    if (text.starts_with(name + "=")) return text.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> call_file(const nlohmann::json& call, const char* listing,
                                     const std::string& name) {
  const auto& files = call.at(listing);
  // Folders and symbolic links are logged without "base64", so they give nullopt just as an absent
  // name does.
  if (!files.contains(name) || !files.at(name).contains("base64")) return std::nullopt;
  return util::base64_decode(files.at(name).at("base64").get<std::string>());
}

std::string everything_received(const nlohmann::json& call) {
  // The dump holds file contents, bodies and stdin only as base64, so their decoded forms are
  // appended to make a plain text search find them.
  std::string all = call.dump() + "\n" + call_stdin(call) + "\n";
  for (const char* listing : {"files", "parentFiles"}) {
    for (const auto& [name, entry] : call.at(listing).items()) {
      all += name + "\n";
      if (entry.contains("base64")) {
        all += util::base64_decode(entry.at("base64").get<std::string>()).value_or("") + "\n";
      }
    }
  }
  // What the tool server answered, and what the tool sent it.
  if (call.contains("mcp")) {
    for (const auto& exchange : call.at("mcp")) {
      for (const char* body : {"requestBody", "body"}) {
        all += util::base64_decode(exchange.at(body).get<std::string>()).value_or("") + "\n";
      }
    }
  }
  return all;
}

bool pids_end_within(const std::vector<nlohmann::json>& calls, int seconds) {
  std::vector<pid_t> pids;
  for (const auto& call : calls) {
    pids.push_back(call.at("pid").get<pid_t>());
    if (const pid_t grandchild = call.at("grandchild").get<pid_t>(); grandchild > 0) {
      pids.push_back(grandchild);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    bool alive = false;
    for (const pid_t pid : pids) {
      const auto state = process_state(pid);
      // A zombie has already exited and merely waits to be reaped by its parent.
      if (state && *state != 'Z') alive = true;
    }
    if (!alive) return true;
    // Checked after the scan, so even zero seconds gets one look at the processes.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace mireudam::testing
