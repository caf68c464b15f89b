// The setup host of the running program: what the in-app setup flow of Claude Code and Codex
// asks of the rest of the program. A status check asks the provider afresh and keeps the answer
// in the status cache; the program search is the locator's; events go to every window; the
// sign-in window and the installer are the console hub's and the direct install's.
// Thread rule: called from the flow's thread and the installer's progress reports; every member
// is fixed after construction and the services it reaches are thread-safe.
#pragma once

#include <memory>

#include "aisetup/internal/cli_install.h"
#include "aisetup/internal/cli_setup_flow.h"
#include "aisetup/login_console.h"
#include "providers/ai_runtime.h"

namespace mireudam::dispatch {
class EventSink;
}

namespace mireudam::ai {

class ProgramSetupHost final : public setup::SetupHost {
 public:
  // Every reference must outlive the host.
  ProgramSetupHost(std::shared_ptr<AiRuntime> runtime, dispatch::EventSink& events,
                   std::shared_ptr<ConsoleHub> consoles, setup::InstallContext install,
                   const EnvironmentSource& environment);

  // A provider the registry does not have answers not installed, not signed in, no plan.
  setup::SetupStatus status(storage::ProviderId provider) override;
  // The locator's candidate for the two command-line tools; none for any other provider.
  std::optional<CliCandidate> locate(storage::ProviderId provider) override;
  // A failed send is the warning "ai:setup 이벤트를 보내지 못했습니다: {}".
  void emit(const setup::SetupEvent& event) override;
  // The tool's own login in the setup's sign-in window.
  Result<void, AiError> open_login_console(storage::ProviderId provider,
                                           const CliCandidate& candidate) override;
  Result<void, setup::InstallError> install(storage::ProviderId provider,
                                            const setup::InstallProgressCallback& progress,
                                            std::stop_token stop) override;

 private:
  const std::shared_ptr<AiRuntime> runtime_;
  dispatch::EventSink& events_;
  const std::shared_ptr<ConsoleHub> consoles_;
  const setup::InstallContext install_;
  const EnvironmentSource& environment_;
};

}  // namespace mireudam::ai
