// The update commands: update_check (check now; a newer version starts downloading in the
// background), update_status (the verified version waiting, or null) and update_install (start
// the waiting installer and end the program). They work on the one Updater of the process, so
// they are registered apart from the other areas, by whoever owns that updater.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::update {
class Updater;
}

namespace mireudam::commands {

// `updater` must outlive the registry and every dispatcher built from it.
void register_update_commands(dispatch::CommandRegistry& registry, update::Updater& updater);

}  // namespace mireudam::commands
