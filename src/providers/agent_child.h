// The command-line side of an agent run: Claude Code or Codex started as a locked-down child in a
// fresh run folder of the AI work folder, connected to nothing but the run's own tool server and
// allowed nothing but the program's tools, its output lines handed to the caller as they come;
// and the readers of what the child prints (Claude Code's stream, Codex's items) with the errors
// of a run that gave no usable answer. The chat's agent run drives these from its own task.
// Thread rule: the run functions block until the child ends and may run on any thread; a
// ClaudeAgentStream belongs to the one task reading the lines; the rest are pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "providers/ai_error.h"
#include "storage/records/chat_message_parts.h"
#include "util/result.h"
#include "util/text_channel.h"

namespace mireudam::ai {

class AiRuntime;

// The name the run's tool server is registered under in the child.
inline constexpr std::string_view kAgentServerName = "mrd";

// Writes one run file; the program's writer unless a test hands in another.
using RunFileWriter =
    std::function<Result<void, AiError>(const std::filesystem::path&, std::string_view)>;

// What an agent run starts its child with.
struct AgentChildRequest {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> system_prompt;  // blank counts as none
  std::string input;                         // the prompt with the output rules, for stdin
  std::string server_url;
  std::string mcp_config;  // Claude Code: the text of "mcp-config.json"
  std::vector<std::string> tool_names;
  bool web = false;
  std::chrono::nanoseconds time_limit{};
  // The proxy exception list of the child, given the environment the child is started from.
  std::function<std::string(const platform::VariableLookup&)> no_proxy;
  // Codex: the system prompt as a JSON string literal, none when it cannot be quoted.
  std::function<std::optional<std::string>(std::string_view)> quote;
  RunFileWriter write_file;  // empty: the program's writer
  // Called with the run folder once it exists (tests look at it while the child runs).
  std::function<void(const std::filesystem::path&)> on_run_folder;
};

// How a started child ended.
struct AgentChildEnd {
  std::string stderr_text;
  std::optional<std::int32_t> exit_code;  // none when it died of a signal
};

// The first forbidden argument: each of `entries` in order (empty ones and those in `exempt`
// skipped), then "--bare", tested against every argument; "'{argument}'은(는) 쓸 수 없습니다".
Result<void> first_forbidden_argument(const std::vector<std::string>& args,
                                      const std::vector<std::string>& entries,
                                      std::span<const std::string_view> exempt);

// The longest quoted system prompt that Codex takes as `developer_instructions`, in UTF-16 units.
inline constexpr std::size_t kCodexInstructionUnits = 16'000;

// Claude Code with the run's tool server: the section check, locate, the launcher check, the run
// folder, the agent line and its checks, the forbidden arguments, the two files, the
// environment and the input; its stdout lines go to `lines`. The refusals name the manifest; the
// runner's errors (start, time-out, stop) come back as they are. The run folder is gone on return.
Result<AgentChildEnd, AiError> run_claude_agent_child(const AiRuntime& runtime,
                                                      const AgentChildRequest& request,
                                                      std::stop_token stop, TextSender lines);

// Codex with the run's tool server, the same way: the section check, locate, the launcher and
// feature checks, the run folder, the developer instructions (when they fit), the line and its
// checks, the forbidden arguments without "-c", the environment and the input.
Result<AgentChildEnd, AiError> run_codex_agent_child(const AiRuntime& runtime,
                                                     const AgentChildRequest& request,
                                                     std::stop_token stop, TextSender lines);

// One thing Claude Code began: thinking, writing answer text or calling a tool.
struct ClaudeStreamStep {
  enum class Kind { kThinking, kAnswerText, kToolCall };
  Kind kind = Kind::kThinking;
  std::string tool_name;  // kToolCall
};

// The reading of one Claude Code agent run's stream-json lines.
class ClaudeAgentStream {
 public:
  explicit ClaudeAgentStream(const AiRuntime& runtime);
  ~ClaudeAgentStream();
  ClaudeAgentStream(const ClaudeAgentStream&) = delete;
  ClaudeAgentStream& operator=(const ClaudeAgentStream&) = delete;

  // Folds one line in; true when the visible answer text changed. Garbage is skipped.
  bool apply(std::string_view line);
  // The model the stream named last.
  const std::optional<std::string>& model() const;
  // The answer text of the current message so far.
  const std::string& text() const;
  // The steps begun since the last call.
  std::vector<ClaudeStreamStep> take_new_steps();
  // The status the start event gave the run's own server; none when it was not listed.
  std::optional<std::string> own_server_status() const;
  // The web pages the stream read or found, in order.
  std::vector<storage::WebSource> web_sources() const;
  // Records the rate-limit usage the stream reported, when it reported any.
  void record_usage() const;
  // The answer of a finished child: its result text; `report_cli_failure` with the result text
  // when no result event came or it says error.
  Result<std::string, AiError> answer(const AgentChildEnd& end) const;

 private:
  struct State;
  const AiRuntime& runtime_;
  std::unique_ptr<State> state_;
  std::size_t steps_seen_ = 0;
};

// One line of Codex's `exec --json` output, as the agent run reads it.
struct CodexLine {
  enum class Kind { kNone, kAgentMessage, kNonApp, kError, kTurnCompleted };
  Kind kind = Kind::kNone;
  std::string text;  // the message, the label or the error
};
CodexLine read_codex_line(std::string_view line);

// The failure of a Codex run that gave no answer, with its last error message.
AiError codex_agent_failure(const AiRuntime& runtime, const AgentChildEnd& end,
                            const std::optional<std::string>& last_error);

}  // namespace mireudam::ai
