// The archive area of the command boundary: export_zip writes the export archive where the
// teacher chose (blocking pool), backup_now writes a backup (blocking pool) and copies it into
// the extra backup folder on a thread of its own without waiting, backup_list lists the backups
// newest first (its own task; never fails). Registered once at start, on one thread.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

void register_archive_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
