/*
 * Reads process state and session from the stat files in /proc. Both queries go through
 * stat_fields(), which cuts off the id and command name so that the state letter comes first. A
 * process can end at any moment, so an unreadable file counts as no process.
 */
#include "support/process_probe.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mireudam::testing {
namespace {

namespace fs = std::filesystem;

// The fields of /proc/<pid>/stat after the command name, or nothing.
std::optional<std::istringstream> stat_fields(const fs::path& folder) {
  std::ifstream in(folder / "stat", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  // The command name may contain spaces and brackets itself, so the last bracket is the one that
  // ends it: "42 (a) b) S 1 42 42" leaves "S 1 42 42".
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size()) return std::nullopt;
  return std::istringstream(stat.substr(close + 2));
}

}  // namespace

bool session_alive(pid_t sid) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto fields = stat_fields(entry.path());
    if (!fields) continue;
    std::string state, ppid, pgrp;
    long session = 0;
    *fields >> state >> ppid >> pgrp >> session;
    // A zombie has ended and merely waits to be reaped.
    if (session == sid && state != "Z") return true;
  }
  return false;
}

std::optional<char> process_state(pid_t pid) {
  auto fields = stat_fields(fs::path("/proc") / std::to_string(pid));
  if (!fields) return std::nullopt;
  std::string state;
  *fields >> state;
  if (state.empty()) return std::nullopt;
  return state.front();
}

}  // namespace mireudam::testing
