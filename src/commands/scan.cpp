// The scan commands. Each runs on the Blocking pool through the scan runner
// (commands/scan_command.h). scan_result answers the report of a scan that waits for review,
// read again from the page store, with the material: {report, material}.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "commands/all_commands.h"
#include "commands/scan_command.h"
#include "scan/service/scan_result.h"
#include "state/app_state.h"

namespace mireudam::commands {

void register_scan_commands(dispatch::CommandRegistry& registry) {
  add_scan_command<std::string>(
      registry, "scan_result", "id",
      [](state::AppState& state, const std::string& id) -> Result<nlohmann::ordered_json> {
        auto answer = scan::read_scan_result(state.store(), id);
        if (!answer) return fail(std::move(answer).error());
        return scan::write_scan_answer(answer->report, answer->material);
      });
}

}  // namespace mireudam::commands
