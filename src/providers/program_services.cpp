/*
 * Assembles what the AI runtime is built from: a factory of three callables, one per provider
 * kind, and the secret store for API keys. The runtime hands a callable a manifest section and a
 * context; for the command-line and HTTP kinds, context.id then picks the concrete maker. The
 * services borrow the store, which is a function-local static shared by every call.
 */
#include "providers/program_services.h"

#include <memory>

#include "base/version.h"
#include "providers/clipboard_bridge.h"
#include "providers/credential_store.h"
#include "providers/internal/claude_cli.h"
#include "providers/internal/codex_cli.h"
#include "providers/internal/gemini_api.h"
#include "providers/internal/openai_compat.h"

namespace mireudam::ai {

ProviderFactory program_provider_factory() {
  ProviderFactory factory;
  // The registry's bridge: no chosen site and no opener, so it never opens a site.
  factory.clipboard = [](const ClipboardManifest& section, const ProviderContext& context) {
    return std::make_unique<ClipboardBridge>(section, std::string(), context.clipboard,
                                             std::nullopt, context.override_active);
  };
  factory.cli = [](const CliManifest& section, const ProviderContext& context) {
    // Any id but kCodexCli gets the Claude maker, so a further command-line provider needs its own
    // branch here.
    if (context.id == storage::ProviderId::kCodexCli) return make_codex_cli_provider(section, context);
    return make_claude_cli_provider(section, context);
  };
  factory.http = [](const HttpManifest& section,
                     const ProviderContext& context) -> std::unique_ptr<Provider> {
    if (context.id == storage::ProviderId::kGeminiApi) {
      return make_gemini_api_provider(section, context.records, context.key_source,
                                      context.override_active);
    }
    return make_openai_compat_provider(section, context.records, context.key_source,
                                       context.override_active);
  };
  return factory;
}

AiRuntimeServices program_ai_runtime_services() {
  // One keyring connection for the process; it is opened lazily, on the first key read.
  static const std::unique_ptr<platform::SecretStore> keyring =
      platform::keyring_secret_store(kApplicationId, kKeyringCallBound);
  AiRuntimeServices services;
  services.factory = program_provider_factory();
  // A borrowed pointer: the static above keeps ownership. Services not set here keep the defaults
  // of AiRuntimeServices.
  services.secrets = keyring.get();
  return services;
}

}  // namespace mireudam::ai
