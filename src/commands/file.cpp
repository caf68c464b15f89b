// The file shelf: file_list (every live material of every folder), file_move, file_rename,
// file_restore and file_set_personal, each answering the saved material in its compact form; and
// the border to the rest of the PC: file_open (the material in its program, from a read-only
// copy), file_export (one version written where the teacher chose) and file_from_text (a text
// made into a new file of a conversation's folder).
#include <fmt/format.h>

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/file_exchange.h"
#include "domain/material_inputs.h"
#include "domain/material_workers.h"
#include "platform/thread.h"
#include "state/app_state.h"
#include "storage/data_paths.h"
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

// Copies and opens the material on a thread of its own and waits for it at most the state's
// wait; after that the command fails while the work goes on and may still open the file.
CommandResult<> open_in_its_program(const state::AppState& state, const std::string& id) {
  auto temp_folder = state.temp_folder();
  if (!temp_folder) {
    return fail(fmt::format("파일을 열 준비를 못 했어요: {}", temp_folder.error().describe()));
  }
  auto done = std::make_shared<std::promise<Result<void>>>();
  std::future<Result<void>> answer = done->get_future();
  auto work = [store = state.shared_store(), folder = *temp_folder, opener = &state.file_opener(),
               id, done] {
    try {
      done->set_value(domain::open_material_copy(*store, folder, *opener, id));
    } catch (const std::exception&) {
      done->set_value(fail(std::string(dispatch::kInternalFailureSentence)));
    }
  };
  if (auto started = platform::start_detached_thread(std::move(work)); !started) {
    return fail(fmt::format("파일을 열 준비를 못 했어요: {}", started.error().describe()));
  }
  if (answer.wait_for(state.file_open_wait()) != std::future_status::ready) {
    return fail(std::string(domain::kOpenNotAnswering));
  }
  if (auto opened = answer.get(); !opened) return fail(std::move(opened).error());
  return nlohmann::ordered_json();
}

}  // namespace

void register_file_commands(dispatch::CommandRegistry& registry) {
  add_plain(registry, "file_list", Pool::kFast, domain::file_list_worker,
                     dispatch::json_list(storage::material_json));
  registry.add("file_move", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto input = call.required<domain::FileMoveInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::file_move_worker((*state)->store(), input->id, input->folder);
    return material_answer(saved);
  });
  registry.add("file_rename", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto input = call.required<domain::FileRenameInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::file_rename_worker((*state)->store(), input->id, input->name);
    return material_answer(saved);
  });
  // Blocking: it reads one version's original whole and writes two files.
  registry.add("file_restore", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto input = call.required<domain::FileRestoreInput>("input");
    if (!input) return fail(input.error());
    auto saved = domain::file_restore_worker((*state)->store(), input->id, input->n);
    return material_answer(saved);
  });
  // Long: it only waits for the copy and the program's start, which may hang.
  registry.add("file_open", Pool::kLong, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto id = call.required<std::string>("id");
    if (!id) return fail(id.error());
    return open_in_its_program(**state, *id);
  });
  // The trial guard comes first, before any file is looked at.
  registry.add("file_export", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto input = call.required<domain::FileExportInput>("input");
    if (!input) return fail(input.error());
    const storage::DataPaths& paths = (*state)->paths();
    if (auto allowed = storage::refuse_real_folder_in_trial(paths, storage::real_data_root(paths),
                                                            input->path);
        !allowed) {
      return fail(std::move(allowed).error());
    }
    auto written = domain::export_material_file((*state)->store(), paths.root, *input,
                                                (*state)->store().context().writer.file_system());
    if (!written) return fail(std::move(written).error());
    return nlohmann::ordered_json();
  });
  // Blocking: it builds a document package and writes files.
  registry.add("file_from_text", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto input = call.required<domain::FileFromTextInput>("input");
    if (!input) return fail(input.error());
    auto made = domain::material_from_text((*state)->store(), *input);
    return material_answer(made);
  });
  add_plain(registry, "file_set_personal", Pool::kFast, domain::file_set_personal_worker,
                     storage::material_json, Required<std::string>{"id"},
                     Required<bool>{"personal"});
}

}  // namespace mireudam::commands
