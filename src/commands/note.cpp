// The note commands: note_list, note_save and note_delete, each running its worker from
// src/domain/ on the fast pool.
#include <string>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/note_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::Pool;
using dispatch::Required;

void register_note_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "note_list", Pool::kFast, domain::note_list_worker,
                     dispatch::json_list(storage::note_json), Required<domain::NoteQuery>{"query"});
  add_plain(registry, "note_save", Pool::kFast, domain::note_save_worker, storage::note_json,
                     Required<domain::NoteInput>{"input"});
  add_done(registry, "note_delete", Pool::kFast, domain::note_delete_worker,
                    Required<std::string>{"id"});
}

}  // namespace mireudam::commands
