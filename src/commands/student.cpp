// The student commands: student_list, student_get, student_save and student_delete, each
// running its worker from src/domain/ on the fast pool and answering the student's compact form
// or one sentence.
#include <string>
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/student_workers.h"
#include "state/app_state.h"
#include "storage/record_files.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::Optional;
using dispatch::Pool;
using dispatch::Required;

void register_student_commands(dispatch::CommandRegistry& registry) {
  // The worker writes the answer's text itself, under the store's lock: passed on as it is.
  add_plain(registry, 
      "student_list", Pool::kFast, domain::student_list_text_worker,
      [](json::JsonText& text) { return std::move(text); },
      Optional<domain::StudentQuery>{"query"});
  add_plain(registry, "student_get", Pool::kFast, domain::student_get_worker, storage::student_json,
                     Required<std::string>{"id"});
  add_plain(registry, "student_save", Pool::kFast, domain::student_save_worker,
                     storage::student_json, Required<domain::StudentInput>{"input"});
  add_done(registry, "student_delete", Pool::kFast, domain::student_delete_worker,
                    Required<std::string>{"id"});
}

}  // namespace mireudam::commands
