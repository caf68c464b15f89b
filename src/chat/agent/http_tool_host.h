// The HTTP road of the agent run: the tool-calling loop of an OpenAI-compatible or Gemini key
// served over the turn's context. The host offers the catalogue's definitions (for Gemini with a
// property on the free-form action items, which its function declarations refuse without one),
// runs each call through the one tool executor, and masks with the run's table.
// Thread rule: the agent run's task; the loop calls the host from that thread only.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chat/agent/agent_run.h"
#include "providers/http/tool_turn.h"

namespace mireudam::chat::agent {

class HttpToolHost final : public ai::ToolHost {
 public:
  HttpToolHost(tools::ToolContext& context, const tools::ToolTable& table, bool gemini)
      : context_(context), table_(table), gemini_(gemini) {}

  std::vector<nlohmann::json> tool_definitions() override;
  Result<ai::ToolOutcome, ai::AiError> run_tool(const std::string& name,
                                                const nlohmann::json& arguments) override;
  Result<ai::ToolOutcome, ai::AiError> error_result(const std::string& name,
                                                    const std::string& message) override;
  std::optional<ai::ChatProgress> progress_label(const std::string& job_key,
                                                 const std::string& name) override;
  ai::ChatProgress partial_answer(const std::string& job_key, const std::string& text) override;
  Result<std::string, ai::AiError> mask_for_chat(const std::string& text) override;

 private:
  tools::ToolContext& context_;
  const tools::ToolTable& table_;
  const bool gemini_;
};

// The definitions with every "actions" array whose items are an object schema without
// properties given {"properties":{"do":{"type":"string"}},"type":"object"} items.
std::vector<nlohmann::json> with_gemini_action_items(std::vector<nlohmann::json> definitions);

Result<AgentRunOutcome, ai::AiError> run_http_agent(const AgentRunParams& params,
                                                    tools::ToolContext& context,
                                                    const tools::ToolTable& table);

}  // namespace mireudam::chat::agent
