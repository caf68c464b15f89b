// The status of the Claude Code and Codex providers: whether the tool is installed and where,
// its version, whether the teacher is signed in, with which account and plan, and the models to
// choose from. Every failure on the way becomes the record's problem with the manifest's help, so
// a status always comes back. Thread rule: stateless apart from the provider's remembered program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "providers/ai_error.h"
#include "providers/internal/provider_status.h"
#include "providers/manifest_entries.h"

namespace mireudam::ai {

class CliProvider;

// The locate, version-probe and sign-in stages; with `refresh` the program is searched anew.
ProviderStatus cli_provider_status(const CliProvider& provider, bool refresh);

// `error` with the help entry of its code: steps (empty without an entry), url and copy command.
ProviderProblem attach_manifest_help(AiError error, const HelpMap& help);

// Trimmed and lower-cased in ASCII; none for a blank text or "unknown" in any case.
std::optional<std::string> normalize_plan_name(const std::optional<std::string>& plan);

}  // namespace mireudam::ai
