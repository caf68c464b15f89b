// sections_list: the record sections of the catalog year.
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "state/app_state.h"
#include "storage/record_store.h"
#include "storage/section_catalog.h"

namespace mireudam::commands {

void register_sections_commands(dispatch::CommandRegistry& registry) {
  // The worker is a member function of the record store and no parameter follows the writer, so
  // the call reads no arguments; json_list applies the one-section writer across the list.
  add_plain(registry, "sections_list", dispatch::Pool::kFast,
                     &storage::RecordStore::section_defs_for_year,
                     dispatch::json_list(storage::write_section_def));
}

}  // namespace mireudam::commands
