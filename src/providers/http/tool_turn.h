// The agent's tool loop over an HTTP provider: ask the model, run the tool calls it makes through
// the agent's tool host, send the outcomes back and ask again, until the model answers in plain
// text or the eleventh exchange (tools switched off) ends the turn. One 429 answer per exchange
// may be waited out and sent again; long histories are trimmed; progress goes to the caller's
// sink. The answer text comes back still enveloped.
// Thread rule: one run per call, on the calling thread; tool calls run one after another. The
// provider is shared and thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "providers/ai_error.h"
#include "providers/chat_progress.h"
#include "providers/http/http_provider.h"
#include "providers/http/tool_shapes.h"
#include "util/result.h"

namespace mireudam::ai {

// The agent run's side of the loop: its tools, their execution and the run's masking table.
// Called from the loop's thread only.
class ToolHost {
 public:
  virtual ~ToolHost() = default;
  virtual std::vector<nlohmann::json> tool_definitions() = 0;
  virtual Result<ToolOutcome, AiError> run_tool(const std::string& name,
                                                const nlohmann::json& arguments) = 0;
  // The masked message as an error outcome, the refused call recorded.
  virtual Result<ToolOutcome, AiError> error_result(const std::string& name,
                                                    const std::string& message) = 0;
  virtual std::optional<ChatProgress> progress_label(const std::string& job_key,
                                                     const std::string& name) = 0;
  virtual ChatProgress partial_answer(const std::string& job_key, const std::string& text) = 0;
  // `text` through the run's masking table; DEID_FAILED when masking fails.
  virtual Result<std::string, AiError> mask_for_chat(const std::string& text) = 0;
};

// Waits out a rate-limit delay; false when the stop token fired first.
class RetryWaiter {
 public:
  virtual ~RetryWaiter() = default;
  virtual bool wait(std::chrono::seconds delay, std::stop_token stop) const = 0;
};

// The waiter of the running program: a condition wait woken by the stop token.
const RetryWaiter& real_retry_waiter();

struct ToolTurnInput {
  storage::ProviderId kind = storage::ProviderId::kOpenaiCompat;
  RunRequest prompt;
  ToolHost* host = nullptr;
  std::optional<std::string> model_override;
  std::optional<std::string> base_url_override;
  std::chrono::nanoseconds time_limit{std::chrono::minutes(5)};
  std::string job_key;
  std::function<void(const ChatProgress&)> progress;
  std::stop_token stop;
  const HttpProvider* provider = nullptr;  // the runtime's provider of `kind`
  const RetryWaiter* waiter = nullptr;     // the real one when none is given
  CallIdMaker new_call_id;                 // "call_" + a new ULID when none is given
};

struct AgentRunResult {
  std::string text;
  std::vector<std::string> refused;  // left empty by this loop
  std::string model;
};

Result<AgentRunResult, AiError> run_tool_turn_http(ToolTurnInput input);

}  // namespace mireudam::ai
