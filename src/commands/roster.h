// The roster area of the command boundary: the class commands (class_list, class_get,
// class_save, class_levels_set, class_delete), the student commands (student_list, student_get,
// student_save, student_delete) and the roster import (roster_import_rows). Each wrapper reads
// its arguments, runs its rule from src/domain/ on the fast pool and answers the record's compact
// form or one sentence. Registered once at start, on one thread.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

void register_roster_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
