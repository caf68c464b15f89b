// The Codex provider of the running program: a CliProvider of its kind, made from its manifest
// section and the runtime's runner and work-folder state. Thread rule: see CliProvider.
#pragma once

#include <memory>

#include "ai/providers/cli_manifest.h"
#include "ai/providers/provider.h"
#include "ai/runtime/ai_runtime.h"

namespace mireudam::ai {

std::unique_ptr<Provider> make_codex_cli_provider(const CliManifest& section,
                                                 const ProviderContext& context);

}  // namespace mireudam::ai
