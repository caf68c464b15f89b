/*
 * Makes the Claude provider: a CliProvider given the Claude id, its manifest section and source,
 * the context's runtime services and the override flag.
 */
#include "ai/providers/claude_cli.h"

#include "ai/providers/cli_provider.h"

namespace mireudam::ai {

std::unique_ptr<Provider> make_claude_cli_provider(const CliManifest& section,
                                                 const ProviderContext& context) {
  CliSetup setup{storage::ProviderId::kClaudeCli, section, context.manifest_source};
  return std::make_unique<CliProvider>(std::move(setup), program_cli_services(context),
                                       context.override_active);
}

}  // namespace mireudam::ai
