/*
 * Runs the agent through the Claude command-line tool as a child process. run_cli_child starts the
 * child through the CliRoute and hands over its output lines, which ClaudeLines feeds into one
 * ClaudeAgentStream while emitting progress. After the child ends, the same stream yields the
 * sources, the usage, the answer and the model.
 */
#include "chat/agent/claude_agent_run.h"

#include <utility>

#include "chat/agent/agent_progress.h"
#include "chat/tools/web/web_checks.h"

namespace mireudam::chat::agent {
namespace {

AgentEvent event_of(const ai::ClaudeStreamStep& step) {
  switch (step.kind) {
    case ai::ClaudeStreamStep::Kind::kThinking:
      return {AgentEvent::Kind::kThinking, {}};
    case ai::ClaudeStreamStep::Kind::kAnswerText:
      return {AgentEvent::Kind::kAnswerText, {}};
    case ai::ClaudeStreamStep::Kind::kToolCall:
      // Leaves the switch for the return below, the only one that carries a tool name.
      break;
  }
  return {AgentEvent::Kind::kToolCall, step.tool_name};
}

// One line: the model when it changed (also while draining), then, live only, the steps begun
// and the answer so far when it changed.
class ClaudeLines {
 public:
  ClaudeLines(CliRunState& state, ai::ClaudeAgentStream& stream)
      : state_(state), stream_(stream), shown_model_(state.params.model) {}

  void on_line(std::string_view line, bool live) {
    // The line has to be applied first, since the model, the steps and the text read below all
    // come from the stream's new state.
    const bool changed = stream_.apply(line);
    const std::string& key = state_.params.job_key;
    // shown_model_ starts as the requested model, so an update goes out only when the child
    // reports a different one.
    if (stream_.model() && stream_.model() != shown_model_) {
      shown_model_ = stream_.model();
      state_.emit(model_progress_update(key, shown_model_, state_.params.effort));
    }
    // Taken even when not live, so that steps begun while draining are discarded rather than left
    // waiting in the stream.
    const std::vector<ai::ClaudeStreamStep> steps = stream_.take_new_steps();
    if (!live) return;
    for (const ai::ClaudeStreamStep& step : steps) {
      if (auto progress = event_progress(key, event_of(step))) state_.emit(*progress);
    }
    if (changed) state_.emit(unmask_partial_answer(key, state_.context, stream_.text()));
  }

 private:
  CliRunState& state_;
  ai::ClaudeAgentStream& stream_;
  std::optional<std::string> shown_model_;
};

void merge_stream_sources(tools::ToolContext& context, const ai::ClaudeAgentStream& stream) {
  for (storage::WebSource& source : stream.web_sources()) {
    if (tools::source_listed(context.sources, source.url)) continue;
    context.sources.push_back(std::move(source));
  }
}

}  // namespace

// A status that was never reported gives no warning. Any other than "connected" gives a warning,
// not an error, so the answer is kept.
std::optional<deid::AiWarning> own_server_warning(const std::optional<std::string>& status) {
  if (!status || *status == "connected") return std::nullopt;
  return deid::AiWarning{deid::AiWarningCode::kOther,
                         "Claude Code가 앱의 도구에 연결하지 못했습니다(상태: " + *status +
                             "). 자료 찾기·기록·칸 쓰기 없이 답했을 수 있습니다."};
}

Result<AgentRunOutcome, ai::AiError> run_claude_agent(const AgentRunParams& params,
                                                      tools::ToolContext& context,
                                                      const tools::ToolTable& table) {
  CliRunState state{params, context, {}, std::nullopt};
  // Forwards the turn's stop request to this run's own stop source. It refers to `state`, so it is
  // declared after it and thus destroyed before it.
  const std::stop_callback linked(params.stop, [&state] { state.run_stop.request_stop(); });
  ai::ClaudeAgentStream stream(*params.runtime);
  ClaudeLines lines(state, stream);
  CliRoute route;
  route.start = [&params](const ai::AgentChildRequest& request, std::stop_token stop,
                          ai::TextSender out) {
    return ai::run_claude_agent_child(*params.runtime, request, std::move(stop), std::move(out));
  };
  route.on_line = [&lines](std::string_view line, bool live) { lines.on_line(line, live); };
  route.partial_text = [&stream] { return stream.text(); };

  auto end = run_cli_child(state, route, table, true);
  // Sources and usage are taken before the error checks, so a failed run still hands over what it
  // had gathered.
  merge_stream_sources(context, stream);
  stream.record_usage();
  // A fatal error noted in the state takes precedence over the way the child ended.
  if (state.fatal) return fail(*std::move(state.fatal));
  if (!end) return fail(std::move(end).error());
  auto answer = stream.answer(*end);
  if (!answer) return fail(std::move(answer).error());
  AgentRunOutcome outcome;
  outcome.answer = *std::move(answer);
  outcome.model = stream.model() ? stream.model() : params.model;
  if (auto warning = own_server_warning(stream.own_server_status())) {
    outcome.warnings.push_back(*std::move(warning));
  }
  return outcome;
}

}  // namespace mireudam::chat::agent
