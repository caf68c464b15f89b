// files_pick: the open-file dialog "파일 넣기", each chosen file turned into an upload that the page
// then adds as a material. On the blocking pool, which it holds while the dialog is open.
#include <filesystem>
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "domain/file_exchange.h"
#include "state/app_state.h"
#include "storage/data_paths.h"
#include "storage/upload_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;

void register_files_commands(dispatch::CommandRegistry& registry) {
  registry.add("files_pick", dispatch::Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    // In trial mode no file comes in from the real data folder.
    const storage::DataPaths& paths = (*state)->paths();
    auto allowed = [&paths](const std::filesystem::path& path) {
      return storage::refuse_real_folder_in_trial(paths, storage::real_data_root(paths), path);
    };
    auto picked =
        domain::pick_files_to_uploads((*state)->file_picker(), (*state)->uploads(), allowed);
    if (!picked) return fail(std::move(picked).error());
    return domain::picked_files_json(*picked);
  });
}

}  // namespace mireudam::commands
