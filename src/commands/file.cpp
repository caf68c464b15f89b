// The file shelf: file_list (every live material of every folder), file_move, file_rename,
// file_restore and file_set_personal, each answering the saved material in its compact form.
#include <utility>

#include "commands/all_commands.h"
#include "domain/material_inputs.h"
#include "domain/material_workers.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;
using dispatch::Required;

namespace {

template <class Outcome>
CommandResult<> material_answer(Outcome& saved) {
  if (!saved) return fail(std::move(saved).error());
  return storage::material_json(*saved);
}

}  // namespace

void register_file_commands(dispatch::CommandRegistry& registry) {
  registry.add_plain("file_list", Pool::kFast, domain::file_list_worker,
                     dispatch::json_list(storage::material_json));
  registry.add("file_move", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::FileMoveInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::file_move_worker((*state)->store(), input->id, input->folder);
    return material_answer(saved);
  });
  registry.add("file_rename", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::FileRenameInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::file_rename_worker((*state)->store(), input->id, input->name);
    return material_answer(saved);
  });
  // Blocking: it reads one version's original whole and writes two files.
  registry.add("file_restore", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto input = call.required<domain::FileRestoreInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::file_restore_worker((*state)->store(), input->id, input->n);
    return material_answer(saved);
  });
  registry.add_plain("file_set_personal", Pool::kFast, domain::file_set_personal_worker,
                     storage::material_json, Required<std::string>{"id"},
                     Required<bool>{"personal"});
}

}  // namespace mireudam::commands
