#include "chat/agent/agent_run.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "chat/agent/agent_progress.h"
#include "chat/agent/child_settings.h"
#include "chat/agent/claude_agent_run.h"
#include "chat/agent/codex_agent_run.h"
#include "chat/agent/http_tool_host.h"
#include "chat/tools/tool_catalogue.h"
#include "mcp/client_config.h"
#include "mcp/tool_server.h"
#include "providers/envelope.h"

namespace mireudam::chat::agent {
namespace {

using storage::ProviderId;

// The three things the run waits on, behind one lock and one wake-up: the child's output lines,
// the news that a call was queued, and the child's end.
class RunInbox {
 public:
  void add_line(std::string line) {
    {
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }
  void close_lines() {
    {
      std::lock_guard lock(mu_);
      lines_closed_ = true;
    }
    ready_.notify_one();
  }
  void call_queued() {
    {
      std::lock_guard lock(mu_);
      call_ready_ = true;
    }
    ready_.notify_one();
  }
  void child_ended(Result<ai::AgentChildEnd, ai::AiError> end) {
    {
      std::lock_guard lock(mu_);
      end_.emplace(std::move(end));
    }
    ready_.notify_one();
  }

  enum class Next { kLines, kCall, kEnd };

  // Waits until something is ready: lines first, then the end, then a call.
  Next wait(std::deque<std::string>& lines) {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return !lines_.empty() || end_ || call_ready_; });
    if (!lines_.empty()) {
      lines.swap(lines_);
      return Next::kLines;
    }
    if (end_) return Next::kEnd;
    call_ready_ = false;
    return Next::kCall;
  }
  // Marks that more calls may be waiting (one was just taken).
  void maybe_more_calls() {
    std::lock_guard lock(mu_);
    call_ready_ = true;
  }
  // After the end: every line the child printed, once the line reader has finished.
  std::deque<std::string> remaining_lines() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return lines_closed_; });
    return std::exchange(lines_, {});
  }
  Result<ai::AgentChildEnd, ai::AiError> take_end() {
    std::lock_guard lock(mu_);
    return std::move(*end_);
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;                                // guarded by mu_
  bool lines_closed_ = false;                                    // guarded by mu_
  bool call_ready_ = false;                                      // guarded by mu_
  std::optional<Result<ai::AgentChildEnd, ai::AiError>> end_;  // guarded by mu_
};

// One call: its label, the executor, the reply or the fatal rule, the partial answer again.
void serve_call(CliRunState& state, const CliRoute& route, const tools::ToolTable& table,
                mcp::ToolCall call) {
  const std::string& key = state.params.job_key;
  if (auto label = tool_progress_label(key, call.name)) state.emit(*label);
  auto outcome = tools::tool_executor(state.context, table, call.name, call.arguments);
  if (outcome) {
    call.reply.send(mcp::ToolReply{outcome->text, outcome->is_error});
  } else {
    // The slot goes unanswered: the server tells the tool the work has ended.
    state.keep_fatal(std::move(outcome).error());
  }
  state.emit(unmask_partial_answer(key, state.context, route.partial_text()));
}

ai::AgentChildRequest child_request(const CliRunState& state, const mcp::ToolServer& server,
                                    bool claude_config) {
  const AgentRunParams& params = state.params;
  ai::AgentChildRequest request;
  request.model = params.model;
  request.effort = params.effort;
  request.system_prompt = params.request.system_prompt;
  request.input = ai::append_output_rules(params.request.prompt, params.request.nonce);
  request.server_url = server.url;
  if (claude_config) request.mcp_config = mcp::claude_mcp_config(server.url);
  request.tool_names = tools::enabled_tool_names(state.context);
  request.web = params.web;
  request.time_limit = params.time_limit;
  const platform::VariableLookup fixed = params.hooks.proxy_variables;
  request.no_proxy = [fixed](const platform::VariableLookup& child) {
    return add_local_no_proxy(fixed ? fixed : child);
  };
  request.quote = [](std::string_view text) -> std::optional<std::string> {
    return quote_json_string(text);
  };
  request.write_file = params.hooks.write_file;
  request.on_run_folder = params.hooks.on_run_folder;
  return request;
}

// The loop proper, once the server and the child run.
void serve_until_end(CliRunState& state, const CliRoute& route, const tools::ToolTable& table,
                     RunInbox& inbox, mcp::CallReceiver& calls) {
  std::deque<std::string> lines;
  while (true) {
    const RunInbox::Next next = inbox.wait(lines);
    if (next == RunInbox::Next::kEnd) return;
    if (next == RunInbox::Next::kLines) {
      for (const std::string& line : lines) route.on_line(line, true);
      lines.clear();
      continue;
    }
    // A stopped run starts no further call; the child is on its way out.
    if (state.run_stop.stop_requested()) continue;
    if (std::optional<mcp::ToolCall> call = calls.try_take()) {
      serve_call(state, route, table, *std::move(call));
      inbox.maybe_more_calls();
    }
  }
}

}  // namespace

ai::AiError agent_unavailable_error() {
  return ai::plain_ai_error(
      ai::AiErrorCode::kUnknown,
      "이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요. 이 방식(AI가 반 자료를 찾아 읽고 기록하고 칸에 "
      "써 넣기)은 Claude·ChatGPT 구독이나 도구를 쓰는 무료 키 모델에서 됩니다.");
}

Result<ai::AgentChildEnd, ai::AiError> run_cli_child(CliRunState& state, const CliRoute& route,
                                                     const tools::ToolTable& table,
                                                     bool claude_config) {
  // The inbox outlives the server, whose connection threads wake it until they have ended.
  RunInbox inbox;
  auto started = mcp::start_tool_server(nlohmann::json(tools::agent_tool_definitions(state.context)));
  if (!started) return fail(tool_server_error(started.error().describe()));
  mcp::ToolServer server = *std::move(started);
  const ai::AgentChildRequest request = child_request(state, server, claude_config);

  server.calls.set_wake([&inbox, &hooks = state.params.hooks] {
    if (hooks.on_call_queued) hooks.on_call_queued();
    inbox.call_queued();
  });
  auto [sender, receiver] = ai::text_channel();
  std::jthread reader([&inbox, lines = std::move(receiver)]() mutable {
    while (std::optional<std::string> line = lines.receive()) inbox.add_line(*std::move(line));
    inbox.close_lines();
  });
  std::jthread child([&, out = std::move(sender)]() mutable {
    auto end = route.start(request, state.run_stop.get_token(), std::move(out));
    inbox.child_ended(std::move(end));
    if (state.params.hooks.on_child_end) state.params.hooks.on_child_end();
  });
  serve_until_end(state, route, table, inbox, server.calls);

  // The child has ended: calls still queued are not run, the lines it printed are read.
  server.calls.close();
  child.join();
  for (const std::string& line : inbox.remaining_lines()) route.on_line(line, false);
  reader.join();
  server.stop.request_stop();
  return inbox.take_end();
}

Result<AgentRunOutcome, ai::AiError> agent_run(const AgentRunParams& params,
                                               tools::ToolContext& context,
                                               const tools::ToolTable& table) {
  switch (params.provider) {
    case ProviderId::kClipboard:
      return fail(agent_unavailable_error());
    case ProviderId::kClaudeCli:
      return run_claude_agent(params, context, table);
    case ProviderId::kCodexCli:
      return run_codex_agent(params, context, table);
    case ProviderId::kOpenaiCompat:
    case ProviderId::kGeminiApi:
      return run_http_agent(params, context, table);
  }
  return fail(agent_unavailable_error());
}

}  // namespace mireudam::chat::agent
