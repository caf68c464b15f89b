// roster_import_rows: students and classes made or matched from the rows of a roster file.
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/roster_import.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

void register_roster_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "roster_import_rows", dispatch::Pool::kFast, domain::roster_import_worker,
                     domain::roster_import_json,
                     dispatch::Required<domain::RosterImportInput>{"input"});
}

}  // namespace mireudam::commands
