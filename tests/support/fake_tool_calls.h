// Reading the calls log of the fake AI tool (tests/support/fake_tool/): one JSON line per
// invocation in "<program>.calls" with argv, cwd, environment, the standard input read (base64),
// the files of the working folder and of its parent, pid, process group, the grandchild's pid and
// its exchanges with a tool server. A missing log is "nothing was started". Pure readers; any
// thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mireudam::testing {

// Every line the fake installed as `program` logged so far.
std::vector<nlohmann::json> fake_tool_calls(const std::filesystem::path& program);

// The standard input a call received.
std::string call_stdin(const nlohmann::json& call);
// The arguments after the program.
std::vector<std::string> call_args(const nlohmann::json& call);
// The value of NAME in the call's environment, when it is set.
std::optional<std::string> call_env(const nlohmann::json& call, const std::string& name);
// The decoded content of a file in the call's working folder ("files") or run folder.
std::optional<std::string> call_file(const nlohmann::json& call, const char* listing,
                                     const std::string& name);
// Everything a call received, as bytes: argv, environment, stdin, both folders' files and the
// bodies of its exchanges with a tool server.
std::string everything_received(const nlohmann::json& call);
// Whether every pid the calls logged has ended (zombies count) within `seconds`.
bool pids_end_within(const std::vector<nlohmann::json>& calls, int seconds);

}  // namespace mireudam::testing
