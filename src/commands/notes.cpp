/*
 * Connects list, save and delete requests for notes to their domain workers. State and argument
 * are checked in that order before the worker runs, so a request that fails to parse never reaches
 * the store. List and save answer note JSON, while delete reports only success or an error.
 */
#include "commands/notes.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/app_state.h"
#include "domain/note_rules.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandDone;
using dispatch::CommandResult;
using dispatch::Pool;

void register_notes_commands(dispatch::CommandRegistry& registry) {
  registry.add("note_list", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto query = call.required<domain::NoteQuery>("query");
    if (!query) return fail(query.error());
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& note : domain::note_list_worker((*state)->store(), *query)) {
      // Appending keeps the order the worker returned, so a change of sorting belongs there; with
      // no notes the answer stays [].
      out.push_back(storage::note_json(note));
    }
    return out;
  });
  registry.add("note_save", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::NoteInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::note_save_worker((*state)->store(), std::move(*input));
    if (!saved) return fail(std::move(saved).error());
    return storage::note_json(*saved);
  });
  // Returns CommandDone where the other two return CommandResult: success carries no JSON value,
  // hence the empty return at the end.
  registry.add("note_delete", Pool::kFast, [](CommandContext& call) -> CommandDone<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("id");
    if (!id) return fail(id.error());
    auto done = domain::note_delete_worker((*state)->store(), *id);
    if (!done) return fail(std::move(done).error());
    return {};
  });
}

}  // namespace mireudam::commands
