// The notes area of the command boundary: note_list, note_save and note_delete. Each wrapper
// reads its argument, runs its rule from src/domain/note_rules.h on the fast pool and answers the
// note's compact form (a list newest first) or one sentence. Registered once at start, on one
// thread.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

void register_notes_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
