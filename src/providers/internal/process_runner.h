// ProcessRunner: the one way an AI command-line tool is run. It refuses shells and scripts,
// insists on an empty work folder, starts the program with the allowlisted environment and only
// its three standard streams, feeds its input, captures standard output and standard error
// (each capped at 1 MiB, decoded lossily), optionally forwards standard output line by line, and
// ends the tool's whole process tree at the deadline, on cancellation and after its exit.
// The calls block; callers run them on the Long pool and cancel through the stop token.
// Thread rule: stateless apart from the environment source; any number of runs at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "providers/ai_error.h"
#include "providers/launch_policy.h"
#include "util/result.h"
#include "util/text_channel.h"

namespace mireudam::ai {

struct ProcessRequest {
  std::filesystem::path program;
  std::vector<std::string> args;  // the launcher's leading arguments, then the provider's own
  std::filesystem::path work_dir;  // the empty work folder of one run folder
  std::optional<std::string> stdin_text;  // written once, then the input is closed
  std::chrono::nanoseconds timeout{};     // counted from the moment the pipes are wired
  std::map<std::string, std::string> env;  // requested additions, filtered by build_child_env
};

struct ProcessOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::int32_t> exit_code;  // none when the tool died of a signal
  std::uint64_t elapsed_ms = 0;
};

inline constexpr std::size_t kCaptureCap = 1'048'576;
inline constexpr std::size_t kLongestLine = 33'554'432;

// "{seconds}초 안에 답이 오지 않아 중단했습니다." with the whole seconds of `timeout`.
std::string timeout_message(std::chrono::nanoseconds timeout);

class ProcessRunner {
 public:
  explicit ProcessRunner(const EnvironmentSource& environment = process_environment());

  Result<ProcessOutput, AiError> run(ProcessRequest request, std::stop_token stop) const;
  Result<ProcessOutput, AiError> run_streaming(ProcessRequest request, std::stop_token stop,
                                               TextSender lines) const;
  // Standard input is fed from `input` (the request's stdin_text is ignored) until its sender
  // is dropped.
  Result<ProcessOutput, AiError> run_interactive(ProcessRequest request, std::stop_token stop,
                                                 TextReceiver input, TextSender lines) const;

 private:
  const EnvironmentSource& environment_;
};

}  // namespace mireudam::ai
