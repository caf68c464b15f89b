// export_zip: the whole data folder written to a ZIP file where the teacher chose.
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/archive_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

void register_export_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "export_zip", dispatch::Pool::kBlocking, domain::export_zip_worker,
                     storage::export_result_json, dispatch::Required<domain::ExportInput>{"input"});
}

}  // namespace mireudam::commands
