// lint_rules: the forbidden-expression rules of the catalog year.
#include <memory>

#include "commands/all_commands.h"
#include "commands/registration.h"
#include "lint/lint_rules.h"
#include "state/app_state.h"
#include "storage/record_store.h"

namespace mireudam::commands {

void register_lint_commands(dispatch::CommandRegistry& registry) {
  // The set is shared and never changed after loading: written after the lock is released.
  add_plain(registry, "lint_rules", dispatch::Pool::kFast,
                     &storage::RecordStore::lint_rules_for_year,
                     [](const std::shared_ptr<const lint::CompiledLintRuleSet>& rules) {
                       return lint::lint_rule_set_json(rules->set);
                     });
}

}  // namespace mireudam::commands
