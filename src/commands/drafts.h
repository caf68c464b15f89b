// The drafts area of the command boundary: draft_get, draft_list, draft_save and
// draft_restore_version. Each wrapper reads its argument, runs its rule from
// src/domain/draft_rules.h on the fast pool and answers the draft's compact form (null when a key
// has no live draft; summaries for the list) or one sentence. Registered once at start, on one
// thread.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

void register_drafts_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
