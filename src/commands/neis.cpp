// neis_read, neis_fill: reading a workbook downloaded from NEIS and filling texts into a copy.
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/neis_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

void register_neis_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "neis_read", dispatch::Pool::kOffice, domain::neis_read_worker,
                     domain::neis_sheet_json, dispatch::Required<std::string>{"path"});
  // The worker asks the trial-mode guard before it opens anything.
  add_plain(registry, "neis_fill", dispatch::Pool::kOffice, domain::neis_fill_worker,
                     domain::neis_fill_result_json,
                     dispatch::Required<domain::NeisFillInput>{"input"});
}

}  // namespace mireudam::commands
