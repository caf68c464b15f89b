// The finalize gate at the command boundary: draft_finalize reads its `key` ({studentId,
// sectionKey, classId}), runs the gate of src/domain/finalize_gate.h on the fast pool and answers
// the saved final draft or the sentence of the first failing check. Registered once at start, on
// one thread.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

void register_finalize_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
