// The Claude Code road of the agent run: the child started through the shared waiting loop, each
// stream-json line turned into progress for the page (a change of model, the steps begun, the
// answer so far with the names put back), and the outcome: the kept fatal error, the runner's
// error, the tool's failure, or the answer with the model the stream named and a warning when
// the tool could not reach the app's tools.
// Thread rule: the agent run's task.
#pragma once

#include <optional>
#include <string>

#include "chat/agent/agent_run.h"

namespace mireudam::chat::agent {

// OTHER "Claude Code가 앱의 도구에 연결하지 못했습니다(상태: {status}). …", for a status other
// than "connected"; none for "connected" and for a server the stream did not list.
std::optional<deid::AiWarning> own_server_warning(const std::optional<std::string>& status);

Result<AgentRunOutcome, ai::AiError> run_claude_agent(const AgentRunParams& params,
                                                      tools::ToolContext& context,
                                                      const tools::ToolTable& table);

}  // namespace mireudam::chat::agent
