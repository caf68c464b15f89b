#include "ai/runtime/program_services.h"

#include <memory>

#include "ai/credential_store.h"
#include "ai/providers/clipboard_bridge.h"
#include "base/version.h"

namespace mireudam::ai {

ProviderFactory program_provider_factory() {
  ProviderFactory factory;
  // The registry's bridge: no chosen site and no opener, so it never opens a site.
  factory.clipboard = [](const ClipboardManifest& section, const ProviderContext& context) {
    return std::make_unique<ClipboardBridge>(section, std::string(), context.clipboard,
                                             std::nullopt, context.override_active);
  };
  return factory;
}

AiRuntimeServices program_ai_runtime_services() {
  // One keyring connection for the process; it is opened lazily, on the first key read.
  static const std::unique_ptr<platform::SecretStore> keyring =
      platform::keyring_secret_store(kApplicationId, kKeyringCallBound);
  AiRuntimeServices services;
  services.factory = program_provider_factory();
  services.secrets = keyring.get();
  return services;
}

}  // namespace mireudam::ai
