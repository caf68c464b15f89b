// desktop_status: the quick-note shortcut as the settings sheet shows it.
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/desktop_workers.h"
#include "state/app_state.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;

// status() is asked on every call and nothing is kept here, so the answer follows the shortcut's
// current state. The command reads no arguments, and its one error branch is for a missing
// application state.
void register_desktop_commands(dispatch::CommandRegistry& registry) {
  registry.add("desktop_status", dispatch::Pool::kFast,
               [](CommandContext& call) -> CommandResult<> {
                 auto state = app_state(call);
                 if (!state) return fail(state.error());
                 return domain::desktop_status_json((*state)->desktop().status());
               });
}

}  // namespace mireudam::commands
