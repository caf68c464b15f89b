// The services the running program builds its AI runtime with: the keyring for the API keys,
// the system's clock, files, random source and process runner, and the makers of the program's
// providers. Thread rule: the objects handed out are process-wide and thread-safe.
#pragma once

#include "providers/ai_runtime.h"

namespace mireudam::ai {

// The makers of the program's own providers, per kind. A kind left empty gets the runtime's
// stand-in that reports the provider as not usable.
ProviderFactory program_provider_factory();

// Everything the application state's runtime slot is made with.
AiRuntimeServices program_ai_runtime_services();

}  // namespace mireudam::ai
