// The agent run over the agent fixture's data folder: a runtime whose Claude Code and Codex are
// the fake tool copied into a test bin folder (found on the runner's PATH, with its calls log),
// whose HTTP keys point at the loopback fake AI servers, and the progress the run sends.
// One test thread; the run's progress arrives on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chat/agent/agent_run.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "providers/ai_runtime.h"
#include "providers/internal/process_runner.h"
#include "providers/launch_policy.h"
#include "support/agent_fixture.h"
#include "support/fake_ai_server.h"
#include "util/clock.h"

namespace mireudam::chat::agent::test {

class AgentRunFixture : public tools::test::AgentFixture {
 protected:
  void SetUp() override;

  std::filesystem::path bin() const { return root_.path() / "bin"; }
  // The fake tool as bin/<name>, running `script` (the version and feature probes answered).
  void install(const std::string& name, const std::string& script) const;
  // Every run `name` logged (the probes left out).
  std::vector<nlohmann::json> runs(const std::string& name) const;
  // The runtime over the data folder; `manifest` replaces the built-in providers.json.
  void build_runtime(const std::optional<nlohmann::json>& manifest = std::nullopt,
                     ai::ChildEnv extra_env = {});

  AgentRunParams params(storage::ProviderId provider) const;
  Result<AgentRunOutcome, ai::AiError> run(const AgentRunParams& params,
                                           tools::ToolContext& context) const;

  // A note of S1 for the behavior section, which write_draft needs before it writes.
  void put_behavior_note();
  // Gives the tool `name` of every target the body `body` (a test body in the dispatch table).
  void replace_body(const std::string& name, tools::ToolBody body);
  // The "run-" entries left in the AI work folder.
  std::vector<std::string> runs_left() const;
  // The texts of the progress: "model X", "step X", "partial X", "label X".
  std::vector<std::string> progress_texts() const;

  std::vector<ai::ChatProgress> progress_;
  tools::ToolTable table_ = tools::agent_tool_table();
  testing::FakeAiServer openai_{testing::ApiPersona::kOpenAi};
  testing::FakeAiServer gemini_{testing::ApiPersona::kGemini};

 private:
  std::unique_ptr<ai::FixedEnvironment> environment_;
  std::unique_ptr<ai::ProcessRunner> runner_;
  platform::MemorySecretStore secrets_;
  platform::SystemRandom random_real_;
  util::SystemClock clock_real_;
  std::shared_ptr<ai::AiRuntime> runtime_;
};

// A masking that refuses every text: any tool result becomes the fatal DEID_FAILED.
class RefusingMasking final : public tools::ToolMasking {
 public:
  Result<deid::ChatMaskedText, deid::MaskError> mask_for_chat(const std::string&) override;
  Result<deid::ChatMaskedText, deid::MaskError> mask_with_aliases(const std::string&) override;
};

// The port of the tool-server address in an "mcp-config.json" text.
std::uint16_t config_port(const std::string& config);

// A stream-json line of Claude Code.
std::string claude_init(const std::string& model, const std::string& servers);
std::string claude_delta(const std::string& text);
std::string claude_result(const std::string& text, bool is_error = false);

}  // namespace mireudam::chat::agent::test
