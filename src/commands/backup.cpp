// backup_now (a backup of the data folder now; its copy into the extra folder follows without
// being waited for) and backup_list (the backups kept).
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/archive_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

void register_backup_commands(dispatch::CommandRegistry& registry) {
  registry.add("backup_now", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto entry = domain::backup_now_worker((*state)->shared_store());
    if (!entry) return fail(std::move(entry).error());
    return storage::backup_entry_json(*entry);
  });
  add_plain(registry, "backup_list", Pool::kFast, domain::backup_list_worker,
                     dispatch::json_list(storage::backup_entry_json));
}

}  // namespace mireudam::commands
