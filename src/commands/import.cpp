// import_zip: an export or backup archive brought into the data folder, merged or replacing the
// records, after a backup of the state it starts from.
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/import_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

void register_import_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "import_zip", dispatch::Pool::kBlocking, domain::import_zip_worker,
                     domain::import_result_json, dispatch::Required<domain::ImportInput>{"input"});
}

}  // namespace mireudam::commands
