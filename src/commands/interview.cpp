// interview_get: the interview questions of the catalog year.
#include "commands/all_commands.h"
#include "commands/registration.h"
#include "state/app_state.h"
#include "storage/interview_set.h"
#include "storage/record_store.h"

namespace mireudam::commands {

void register_interview_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "interview_get", dispatch::Pool::kFast, storage::interview_set_for_year,
                     storage::interview_set_json);
}

}  // namespace mireudam::commands
