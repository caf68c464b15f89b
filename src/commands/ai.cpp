// ai_log_list: the AI usage log of one month, newest first. Blocking pool (it reads a whole file).
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "ai/runtime/usage_log.h"
#include "commands/all_commands.h"
#include "json/json_read.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

namespace {

struct AiLogQuery {
  std::string month;  // "YYYY-MM"; list_ai_log checks the form
};

const json::StructReader<AiLogQuery>& describe(std::type_identity<AiLogQuery>) {
  static const auto reader =
      json::StructReader<AiLogQuery>("AiLogQuery").required("month", &AiLogQuery::month);
  return reader;
}

}  // namespace

void register_ai_commands(dispatch::CommandRegistry& registry) {
  registry.add("ai_log_list", Pool::kBlocking, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto query = call.required<AiLogQuery>("query");
    if (!query) return fail(query.error());
    const storage::RecordStore& store = (*state)->store();
    auto entries = ai::list_ai_log((*state)->paths().ai_log_dir, query->month,
                                   store.context().clock);
    if (!entries) return fail(std::move(entries).error());
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ai::AiLogEntry& entry : *entries) list.push_back(ai::ai_log_entry_json(entry));
    return list;
  });
}

}  // namespace mireudam::commands
