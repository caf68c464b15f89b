/*
 * Runs one provider's setup to its end on the calling thread. run_setup_task joins two stop
 * signals into one token, then picks the path by provider: the OpenRouter sign-in for
 * openai-compat, the command-line flow otherwise. Both paths report through the event sink in the
 * services and work on the shared runtime. The sign-in is handed callbacks for its side effects,
 * while run_cli sends the closing event, logs the end and drops the cached status itself once its
 * flow has returned.
 */
#include "aisetup/setup_task.h"

#include <chrono>
#include <optional>

#include "aisetup/internal/setup_host.h"
#include "aisetup/internal/setup_launcher.h"
#include "base/log.h"
#include "json/json_scalar_read.h"
#include "providers/credential_store.h"
#include "providers/open_in_browser.h"

namespace mireudam::ai {
namespace {

using storage::ProviderId;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "mireudam::aisetup";

// The callbacks capture the services and the runtime by reference and host.random points into the
// runtime, so the host must not be used after this call returns. services.runtime must be set,
// since it is dereferenced at once.
void run_openrouter(const SetupTaskServices& services, std::stop_token stop) {
  const AiRuntime& runtime = *services.runtime;
  setup::OpenRouterLoginHost host;
  host.emit = [&](const setup::SetupEvent& event) {
    setup::emit_ai_setup_logged(*services.events, event);
  };
  host.open_in_browser = [&](const std::string& url) { return open_in_browser(runtime, url); };
  host.store_key = [&](const std::string& key) -> Result<void, AiError> {
    // Without a keyring the key cannot be kept, so the sign-in gets an error result back instead
    // of a null dereference.
    if (runtime.secrets() == nullptr) {
      return fail(AiError{AiErrorCode::kUnknown, "자격 증명 저장소 오류", "키링이 없습니다",
                          false, std::nullopt});
    }
    return write_secret(*runtime.secrets(), ProviderId::kOpenaiCompat, key);
  };
  host.set_base_address = services.set_base_address;
  host.forget_status = [&] { runtime.forget_provider_status(ProviderId::kOpenaiCompat); };
  host.random = &runtime.random();
  setup::run_openrouter_login(services.openrouter, host, std::move(stop));
}

void run_cli(const SetupTaskServices& services, const setup::SetupTicket& ticket,
             std::stop_token stop) {
  // One environment serves the install context, the host, the launcher and the config, so they all
  // work from the same variables.
  const EnvironmentSource& environment =
      services.environment != nullptr ? *services.environment : process_environment();
  setup::InstallContext install;
  install.environment = &environment;
  ProgramSetupHost host(services.runtime, *services.events, services.consoles, std::move(install),
                        environment);
  const setup::SetupLauncher launcher(environment);
  setup::SetupConfig config;
  config.status_interval = 2s;
  config.login_limit = 600s;
  config.script_limit = 600s;
  config.host = &host;
  config.launcher = &launcher;
  config.environment = &environment;
  // Calling an empty std::function throws, so the default flow is put in before the call.
  const CliSetupFlow& flow = services.cli_flow ? services.cli_flow : CliSetupFlow(setup::run_cli_setup);
  // The flow reads the user's input from the ticket, so a ticket for this path must carry a
  // non-null input stream.
  const setup::SetupOutcome outcome = flow(config, ticket.provider, std::move(stop), *ticket.inputs);
  const setup::SetupEvent closing = setup::closing_setup_event(ticket.provider, outcome);
  host.emit(closing);
  log::info(kTarget, "AI 연결 끝",
            {{"provider", json::enum_name(ticket.provider)},
             {"stage", setup::setup_stage_text(closing.stage)},
             {"failure", closing.failure ? setup::setup_failure_text(*closing.failure)
                                         : std::string_view()}});
  services.runtime->forget_provider_status(ticket.provider);
}

}  // namespace

void run_setup_task(const SetupTaskServices& services, const HeldSetup& held,
                    std::stop_token program_end) {
  // A cancel from the page and the program's end both stop the flow.
  std::stop_source stop;
  // A stop_callback whose token is already stopped runs at once in its constructor, so a cancel
  // that came before this point still reaches the flow. Both callbacks use the stop source and are
  // declared after it, so they are unregistered before it is destroyed.
  const std::stop_callback on_cancel(held.ticket().stop, [&] { stop.request_stop(); });
  const std::stop_callback on_end(program_end, [&] { stop.request_stop(); });
  if (held.ticket().provider == ProviderId::kOpenaiCompat) {
    run_openrouter(services, stop.get_token());
  } else {
    run_cli(services, held.ticket(), stop.get_token());
  }
  held.release();
}

}  // namespace mireudam::ai
