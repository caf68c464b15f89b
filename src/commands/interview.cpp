// interview_get: the interview questions of the catalog year.
#include "state/app_state.h"
#include "commands/all_commands.h"
#include "storage/interview_set.h"
#include "storage/record_store.h"

namespace mireudam::commands {

void register_interview_commands(dispatch::CommandRegistry& registry) {
  registry.add_plain("interview_get", dispatch::Pool::kFast, storage::interview_set_for_year,
                     storage::interview_set_json);
}

}  // namespace mireudam::commands
