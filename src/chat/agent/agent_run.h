// The agent run: what happens between the moment an agent turn has built everything it sends and
// the moment an answer comes back. By provider it takes one of three roads: Claude Code or Codex
// as a child in the private AI work folder that reaches nothing but the run's own tool server,
// or the tool-calling loop of an OpenAI-compatible or Gemini key. Every tool call runs on the
// caller's thread, one at a time in arrival order, over the turn's context; the stop of the job,
// a fatal tool result or the time limit end the child and its whole process group, and the tool
// server's port is released on every way out.
// Thread rule: one run per call, on the turn's task; the context and the table belong to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chat/internal/chat_progress.h"
#include "chat/tools/tool_context.h"
#include "chat/tools/tool_executor.h"
#include "deid/ai_warning.h"
#include "mcp/call_queue.h"
#include "providers/agent_child.h"
#include "providers/ai_error.h"
#include "providers/provider.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::chat::agent {

// Seams of a run that only tests use.
struct AgentRunHooks {
  // Called on the child's thread once the child has ended and the run was told.
  std::function<void()> on_child_end;
  // Called on the server's thread each time the tool server wakes the run (a call was queued,
  // or the queue was closed).
  std::function<void()> on_call_queued;
  // Replaces the writer of the two run files.
  ai::RunFileWriter write_file;
  // Called with the run folder once it exists.
  std::function<void(const std::filesystem::path&)> on_run_folder;
  // The environment the proxy exceptions are read from; empty: the child's own.
  platform::VariableLookup proxy_variables;
};

struct AgentRunParams {
  const ai::AiRuntime* runtime = nullptr;
  storage::ProviderId provider = storage::ProviderId::kClaudeCli;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> base_url;  // openai-compat only, when not empty
  std::chrono::seconds time_limit{600};
  ai::RunRequest request;  // the prompt without the output rules, the nonce, the system prompt
  std::string job_key;
  ProgressSink progress;
  std::stop_token stop;  // the job's
  std::string request_id;
  bool web = false;
  std::chrono::steady_clock::time_point started;
  AgentRunHooks hooks;
};

struct AgentRunOutcome {
  std::string answer;  // the tool's raw output, markers included
  std::vector<deid::AiWarning> warnings;
  std::optional<std::string> model;
};

// UNKNOWN "이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. …" (the clipboard has no tools).
ai::AiError agent_unavailable_error();

// Runs the agent; the AI error of the road on failure (see the route files for each sentence).
Result<AgentRunOutcome, ai::AiError> agent_run(const AgentRunParams& params,
                                               tools::ToolContext& context,
                                               const tools::ToolTable& table);

// What the two command-line routes share while their child runs. One thread: the run's.
struct CliRunState {
  const AgentRunParams& params;
  tools::ToolContext& context;
  std::stop_source run_stop;  // linked to the job's stop; cancelling it ends the child
  std::optional<ai::AiError> fatal;

  void emit(const ai::ChatProgress& progress) const {
    if (params.progress) params.progress(progress);
  }
  // Keeps the first fatal error and stops the child.
  void keep_fatal(ai::AiError error) {
    if (!fatal) fatal = std::move(error);
    run_stop.request_stop();
  }
};

// A route of the waiting loop: how its child starts, what one output line does (`live` false
// while the queue is drained after the child's end) and the answer text shown so far.
struct CliRoute {
  std::function<Result<ai::AgentChildEnd, ai::AiError>(const ai::AgentChildRequest&,
                                                       std::stop_token, ai::TextSender)>
      start;
  std::function<void(std::string_view line, bool live)> on_line;
  std::function<std::string()> partial_text;
};

// The setup, the waiting loop and the end shared by both command-line routes: the tool server
// started with the context's definitions, the child started on a thread of its own, every line
// and call served on this thread until the child's end, the queued lines drained, the server
// stopped and the stream's web sources merged by the route afterwards. Gives the child's end.
Result<ai::AgentChildEnd, ai::AiError> run_cli_child(CliRunState& state, const CliRoute& route,
                                                     const tools::ToolTable& table,
                                                     bool claude_config);

}  // namespace mireudam::chat::agent
