/*
 * Connects a setup flow to the program's services: provider status, the search for an installed
 * CLI, the event sink, the login console and the installer. Status goes through the runtime's
 * cache, while a login turns the located candidate into a connect plan and opens its console
 * command. The other calls mostly pass their arguments on together with the collaborators given to
 * the constructor.
 */
#include "aisetup/internal/setup_host.h"

#include <fmt/format.h>

#include <exception>
#include <variant>

#include "aisetup/internal/connect_plan.h"
#include "base/log.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::aisetup";

}  // namespace

ProgramSetupHost::ProgramSetupHost(std::shared_ptr<AiRuntime> runtime, dispatch::EventSink& events,
                                   std::shared_ptr<ConsoleHub> consoles,
                                   setup::InstallContext install,
                                   const EnvironmentSource& environment)
    : runtime_(std::move(runtime)),
      events_(events),
      consoles_(std::move(consoles)),
      install_(std::move(install)),
      environment_(environment) {}

setup::SetupStatus ProgramSetupHost::status(storage::ProviderId provider) {
  const std::shared_ptr<Provider> found = runtime_->provider(provider);
  // An unknown provider gets the default status, and so does one whose check throws below; the
  // caller cannot tell the two apart.
  if (found == nullptr) return {};
  ProviderStatus fresh;
  try {
    fresh = found->status(true);
  } catch (const std::exception& error) {
    log::warn(kTarget, fmt::format("제공자 상태 확인 작업이 실패했습니다: {}", error.what()));
    return {};
  }
  // Has to come before the next call, which moves from fresh.
  runtime_->store_status(fresh);  // the cache lock is released before the usage store's
  const ProviderStatus merged = runtime_->complete_status(std::move(fresh));
  // An unset installed or logged_in counts as false, so an unknown state reads as not ready.
  return {merged.installed.value_or(false), merged.logged_in.value_or(false), merged.plan};
}

std::optional<CliCandidate> ProgramSetupHost::locate(storage::ProviderId provider) {
  // Only these two providers have a program to look for; the rest end here without a manifest
  // lookup.
  if (provider != storage::ProviderId::kClaudeCli && provider != storage::ProviderId::kCodexCli) {
    return std::nullopt;
  }
  const CliManifest* section = runtime_->manifest().providers.cli(provider);
  if (section == nullptr) return std::nullopt;
  const LocatorContext context{environment_};
  return search_cli_candidates(context, section->binary, cli_program_rule(provider));
}

void ProgramSetupHost::emit(const setup::SetupEvent& event) {
  setup::emit_ai_setup_logged(events_, event);
}

Result<void, AiError> ProgramSetupHost::open_login_console(storage::ProviderId provider,
                                                           const CliCandidate& candidate) {
  // Holds just the given candidate, so the plan is built from the program already located; the
  // other tool's slot keeps its default.
  ToolsSnapshot snapshot;
  (provider == storage::ProviderId::kCodexCli ? snapshot.codex : snapshot.claude) = candidate;
  auto plan = build_connect_plan(provider, SetupAction::kLogin, snapshot);
  if (!plan) return fail(std::move(plan).error());
  // The plan is a variant and only a ConsoleCommand can be opened as a login window; any other
  // alternative becomes an error.
  const auto* command = std::get_if<ConsoleCommand>(&*plan);
  if (command == nullptr) {
    return fail(plain_ai_error(AiErrorCode::kUnknown, "로그인 창을 열 수 없는 도구입니다."));
  }
  return consoles_->open_setup_console(provider, *command);
}

Result<void, setup::InstallError> ProgramSetupHost::install(
    storage::ProviderId provider, const setup::InstallProgressCallback& progress,
    std::stop_token stop) {
  return setup::install_cli_tool(install_, provider, progress, std::move(stop));
}

}  // namespace mireudam::ai
