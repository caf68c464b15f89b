// The background task of an in-app setup, started by ai_setup_start once the provider's setup is
// registered: the OpenRouter sign-in for openai-compat, otherwise the setup flow of Claude Code
// or Codex over the program's setup host, followed by the closing "ai:setup" event, the log line
// "AI 연결 끝" and the forgetting of the provider's cached status. The registration is released
// on every way out, by its own generation, so a finished task never removes a newer setup.
// Thread rule: run_setup_task blocks its thread; HeldSetup is released once, by its destructor.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "aisetup/internal/cli_setup_flow.h"
#include "aisetup/login_console.h"
#include "aisetup/openrouter_login.h"
#include "aisetup/setup_registry.h"
#include "providers/ai_runtime.h"
#include "util/result.h"

namespace mireudam::dispatch {
class EventSink;
}

namespace mireudam::ai {

// The flow of the two command-line tools; run_cli_setup in the program.
using CliSetupFlow = std::function<setup::SetupOutcome(
    const setup::SetupConfig&, storage::ProviderId, std::stop_token, setup::SetupInputStream&)>;

struct SetupTaskServices {
  std::shared_ptr<AiRuntime> runtime;
  dispatch::EventSink* events = nullptr;
  std::shared_ptr<ConsoleHub> consoles;
  // The OpenRouter sign-in's one settings change (the base address), as one locked change.
  std::function<Result<void>(const std::string& base)> set_base_address;
  CliSetupFlow cli_flow;  // empty: run_cli_setup
  setup::OpenRouterLoginConfig openrouter;
  const EnvironmentSource* environment = nullptr;  // where the tools are looked for; null: ours
};

// A registration held by a task: released by release() at the task's end, or by the destructor
// when the task never got there (it threw, or was never started). Releasing twice is harmless:
// the registry removes only an entry of the same generation.
class HeldSetup {
 public:
  HeldSetup(setup::SetupRegistry& registry, setup::SetupTicket ticket)
      : registry_(registry), ticket_(std::move(ticket)) {}
  ~HeldSetup() { release(); }
  HeldSetup(const HeldSetup&) = delete;
  HeldSetup& operator=(const HeldSetup&) = delete;
  const setup::SetupTicket& ticket() const { return ticket_; }
  void release() const { registry_.release(ticket_); }

 private:
  setup::SetupRegistry& registry_;
  const setup::SetupTicket ticket_;
};

// Runs the setup of the held ticket's provider until it ends; `program_end` stops it like a
// cancel from the page. Never fails: every failure is the closing event of the flow.
void run_setup_task(const SetupTaskServices& services, const HeldSetup& held,
                    std::stop_token program_end);

}  // namespace mireudam::ai
