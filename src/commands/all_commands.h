// Registration of every command area. Each area has one register_<area>_commands in
// src/commands/<area>.cpp; register_all_commands calls them all and is what start-up and the test
// harness use. Called once, on one thread, before the dispatcher starts.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

void register_all_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
