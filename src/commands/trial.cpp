// trial_open, trial_reset and trial_leave: the restart into trial mode, into a fresh trial and
// back to the real data. Blocking pool: they write a file and start a process.
#include <nlohmann/json.hpp>
#include <utility>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "state/app_state.h"
#include "storage/record_store.h"
#include "trial/mode_switch.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

template <class Worker>
void add_switch(dispatch::CommandRegistry& registry, std::string_view name, Worker worker,
                std::source_location where = std::source_location::current()) {
  registry.add(
      name, Pool::kBlocking,
      [worker](CommandContext& call) -> CommandResult<> {
        auto state = app_state(call);
        if (!state) return fail(state.error());
        if (auto done = worker(**state); !done) return fail(std::move(done).error());
        return nlohmann::ordered_json(nullptr);
      },
      where);
}

}  // namespace

void register_trial_commands(dispatch::CommandRegistry& registry) {
  add_switch(registry, "trial_open", [](state::AppState& state) {
    return trial::trial_open_worker(state.store(), state.process());
  });
  add_switch(registry, "trial_reset", [](state::AppState& state) {
    return trial::trial_reset_worker(state.store(), state.process());
  });
  add_switch(registry, "trial_leave", [](state::AppState& state) {
    return trial::trial_leave_worker(state.paths(), state.process());
  });
}

}  // namespace mireudam::commands
