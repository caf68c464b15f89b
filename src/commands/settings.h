// The settings area of the command boundary: settings_get answers the live settings record,
// settings_set replaces it whole (the quick-note shortcut switched first, switched back when
// the save fails). Both answer the record's compact form; both run on the fast pool.
// Registered once at start, on one thread.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

void register_settings_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
