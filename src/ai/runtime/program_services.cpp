#include "ai/runtime/program_services.h"

#include <memory>

#include "ai/credential_store.h"
#include "base/version.h"

namespace mireudam::ai {

ProviderFactory program_provider_factory() { return ProviderFactory{}; }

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
