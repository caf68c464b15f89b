/*
 * Answers the page's requests for reference data and lints single texts. The handlers share one
 * shape: obtain the state, read any arguments, ask the store or a worker, and turn the result into
 * JSON, leaving at the first failure. Nothing is kept between calls, so each answer comes from the
 * store as it is then.
 */
#include "commands/catalogs.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "domain/draft_lint.h"
#include "lint/lint_rules.h"
#include "storage/interview_set.h"
#include "storage/section_catalog.h"
#include "storage/taxonomy.h"
#include "storage/record_store.h"

namespace mireudam::commands {
namespace {

using dispatch::CommandContext;
using dispatch::CommandResult;
using dispatch::Pool;

void register_catalog_lists(dispatch::CommandRegistry& registry) {
  registry.add("sections_list", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    // Starts as an array, so a year without sections answers [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& section : (*state)->store().section_defs_for_year()) {
      out.push_back(storage::write_section_def(section));
    }
    return out;
  });
  registry.add("lint_rules", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    // The set is shared and never changed after loading: written after the lock is released.
    const auto rules = (*state)->store().lint_rules_for_year();
    return lint::lint_rule_set_json(rules->set);
  });
  registry.add("interview_get", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    // Unlike the two commands above, this lookup and the taxonomy's can fail on their own, and
    // their error becomes the answer.
    auto set = storage::interview_set_for_year((*state)->store());
    if (!set) return fail(std::move(set).error());
    return storage::interview_set_json(*set);
  });
  registry.add("taxonomy_get", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto taxonomy = storage::taxonomy_for_year((*state)->store());
    if (!taxonomy) return fail(std::move(taxonomy).error());
    return storage::taxonomy_json(*taxonomy);
  });
}

}  // namespace

void register_catalog_commands(dispatch::CommandRegistry& registry) {
  register_catalog_lists(registry);
  // Arguments are read in the order text, sectionKey, classId, and the first unreadable one ends
  // the call before the lint runs.
  registry.add("draft_lint", Pool::kFast, [](CommandContext& call) -> CommandResult<> {
    auto state = call.state();
    if (!state) return fail(state.error());
    auto text = call.required<std::string>("text");
    if (!text) return fail(text.error());
    auto section_key = call.required<std::string>("sectionKey");
    if (!section_key) return fail(section_key.error());
    auto class_id = call.optional<std::string>("classId");
    if (!class_id) return fail(class_id.error());
    // *class_id unwraps only the read result; what the worker gets is still optional, and empty
    // when the page names no class. The lint has no failure branch here: its result goes straight
    // into JSON.
    return lint::lint_result_json(
        domain::draft_lint_worker((*state)->store(), *text, *section_key, *class_id));
  });
}

}  // namespace mireudam::commands
