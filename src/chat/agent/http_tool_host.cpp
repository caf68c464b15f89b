/*
 * Runs an agent turn over an HTTP provider by serving its tool-calling loop. run_http_agent builds
 * an HttpToolHost on its stack, fills the turn's input and hands it to run_tool_turn_http. The
 * host's methods pass on to the shared tool, progress and masking functions with the run's one
 * context, so tool calls and text shown to the teacher use the same masking state. For Gemini the
 * tool definitions are adjusted on the way out.
 */
#include "chat/agent/http_tool_host.h"

#include <utility>

#include "chat/agent/agent_progress.h"
#include "chat/tools/tool_catalogue.h"
#include "providers/ai_runtime.h"
#include "providers/masking_ai_error.h"

namespace mireudam::chat::agent {
namespace {

using nlohmann::json;
using storage::ProviderId;

bool bare_object_schema(const json& schema) {
  // is_object() must come first, as value() throws on anything else. A missing type reads as null
  // and does not match.
  return schema.is_object() && schema.value("type", json()) == "object" &&
         !schema.contains("properties");
}

// Follows only properties, actions, items from the top of the schema; if a link is missing or is
// not an object, the schema stays as it is.
void give_action_items(json& schema) {
  if (!schema.is_object()) return;
  auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return;
  auto actions = properties->find("actions");
  if (actions == properties->end() || !actions->is_object()) return;
  auto items = actions->find("items");
  // The items are replaced whole, not merged: {"type":"object","description":"x"} loses its
  // description. Items that already list properties are kept.
  if (items == actions->end() || !bare_object_schema(*items)) return;
  *items = json{{"properties", {{"do", {{"type", "string"}}}}}, {"type", "object"}};
}

}  // namespace

// Changes the list in place, so order and count stay; entries that are not objects or have no
// inputSchema pass through.
std::vector<json> with_gemini_action_items(std::vector<json> definitions) {
  for (json& definition : definitions) {
    if (!definition.is_object()) continue;
    auto schema = definition.find("inputSchema");
    if (schema != definition.end()) give_action_items(*schema);
  }
  return definitions;
}

std::vector<json> HttpToolHost::tool_definitions() {
  std::vector<json> definitions = tools::agent_tool_definitions(context_);
  if (gemini_) return with_gemini_action_items(std::move(definitions));
  return definitions;
}

Result<ai::ToolOutcome, ai::AiError> HttpToolHost::run_tool(const std::string& name,
                                                            const json& arguments) {
  return tools::tool_executor(context_, table_, name, arguments);
}

Result<ai::ToolOutcome, ai::AiError> HttpToolHost::error_result(const std::string& name,
                                                                const std::string& message) {
  return tools::tool_error_result(context_, name, message);
}

std::optional<ai::ChatProgress> HttpToolHost::progress_label(const std::string& job_key,
                                                             const std::string& name) {
  return tool_progress_label(job_key, name);
}

ai::ChatProgress HttpToolHost::partial_answer(const std::string& job_key, const std::string& text) {
  return unmask_partial_answer(job_key, context_, text);
}

Result<std::string, ai::AiError> HttpToolHost::mask_for_chat(const std::string& text) {
  // Only the masked text goes back to the loop; a masking failure is turned into an AI error, so
  // the unmasked text is never returned in its place.
  auto masked = context_.masking->mask_for_chat(text);
  if (!masked) return fail(ai::masking_error_to_ai_error(masked.error()));
  return std::move(masked->text);
}

Result<AgentRunOutcome, ai::AiError> run_http_agent(const AgentRunParams& params,
                                                    tools::ToolContext& context,
                                                    const tools::ToolTable& table) {
  // The input takes a bare pointer to this host, so it must stay in scope until the loop has
  // returned.
  HttpToolHost host(context, table, params.provider == ProviderId::kGeminiApi);
  ai::ToolTurnInput input;
  input.kind = params.provider;
  input.prompt = params.request;
  input.host = &host;
  input.model_override = params.model;
  // An empty address counts as none and leaves the override unset; for other providers base_url is
  // ignored.
  if (params.provider == ProviderId::kOpenaiCompat && params.base_url &&
      !params.base_url->empty()) {
    input.base_url_override = params.base_url;
  }
  input.time_limit = params.time_limit;
  input.job_key = params.job_key;
  input.progress = params.progress;
  input.stop = params.stop;
  // Kept in a local through the whole turn, because the input is given only the raw pointer.
  auto provider = params.runtime->provider_as<ai::HttpProvider>(params.provider);
  if (provider == nullptr) return fail(ai::record_not_found("AI 제공자"));
  input.provider = provider.get();
  auto result = ai::run_tool_turn_http(std::move(input));
  if (!result) return fail(std::move(result).error());
  // The model is the one the loop reported, not the one asked for in params; this road adds no
  // warnings of its own.
  return AgentRunOutcome{std::move(result->text), {}, std::move(result->model)};
}

}  // namespace mireudam::chat::agent
