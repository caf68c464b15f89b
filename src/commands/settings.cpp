// settings_get (the live settings record) and settings_set (the whole record replaced, the
// quick-note shortcut switched with it).
#include "storage/settings.h"

#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/settings_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

void register_settings_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "settings_get", Pool::kFast, domain::settings_get_worker,
                     storage::settings_json);
  // Added by hand because the worker needs the shortcut as well as the store, and add_plain works
  // over the record store alone.
  registry.add("settings_set", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    // A missing or ill-typed "next" ends the call here, before the store or the shortcut is
    // touched.
    auto next = call.required<storage::Settings>("next");
    if (!next) return fail(next.error());
    // The record is moved into the worker, so the answer below is written from what the worker
    // returns, never from next.
    auto saved =
        domain::settings_set_worker((*state)->store(), (*state)->memo_shortcut(), std::move(*next));
    if (!saved) return fail(std::move(saved).error());
    return storage::settings_json(*saved);
  });
}

}  // namespace mireudam::commands
