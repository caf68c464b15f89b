// save_text_file: a CSV text saved where the teacher chose, outside the data root; in trial mode
// never into the real data folder. Blocking pool.
#include <fmt/format.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "base/log.h"

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "state/app_state.h"
#include "storage/csv_save.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

constexpr std::string_view kTarget = "mireudam::commands::save";

void register_save_commands(dispatch::CommandRegistry& registry) {
  registry.add("save_text_file", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = app_state(call);
    if (!state) return fail(state.error());
    auto path = call.required<std::string>("path");
    if (!path) return fail(path.error());
    auto text = call.required<std::string>("text");
    if (!text) return fail(text.error());
    const storage::DataPaths& paths = (*state)->paths();
    if (auto allowed =
            storage::refuse_real_folder_in_trial(paths, storage::real_data_root(paths), *path);
        !allowed) {
      return fail(std::move(allowed).error());
    }
    storage::RecordStore& store = (*state)->store();
    // A fault inside the task (not a refusal or a failed write, which have their sentences)
    // answers with its own text, as the other blocking data commands do.
    try {
      if (auto saved = storage::save_csv_text(store.context().writer, paths.root, *path, *text);
          !saved) {
        return fail(std::move(saved).error());
      }
    } catch (const std::exception& error) {
      log::error(kTarget, "파일 저장 중 오류", {{"command", "save_text_file"}, {"error", error.what()}});
      return fail(fmt::format("작업 중 오류가 났습니다: {}", error.what()));
    }
    return nlohmann::ordered_json(nullptr);
  });
}

}  // namespace mireudam::commands
