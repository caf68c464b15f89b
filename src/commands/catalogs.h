// The reference-data area of the command boundary: sections_list, lint_rules, interview_get and
// taxonomy_get hand the page the catalogs of the teacher's school year (else of the newest year
// loaded), and draft_lint lints one text in the core. All read only, on the fast pool.
// Registered once at start, on one thread.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

void register_catalog_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
