// taxonomy_get: the activity taxonomy of the catalog year.
#include "storage/taxonomy.h"

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

void register_taxonomy_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "taxonomy_get", dispatch::Pool::kFast, storage::taxonomy_for_year,
                     storage::taxonomy_json);
}

}  // namespace mireudam::commands
