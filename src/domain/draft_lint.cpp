/*
 * Lints one text under a single read lock: the class's subject and the settings form the context,
 * the year's rules are fetched, and the engine's findings become the result.
 */
#include "domain/draft_lint.h"

#include "domain/lint_context.h"
#include "domain/live_records.h"
#include "lint/lint_engine.h"

namespace mireudam::domain {

std::optional<std::string> live_class_subject(const storage::RecordStoreState& state,
                                              const std::optional<std::string>& class_id) {
  if (!class_id) return std::nullopt;
  const storage::Class* found = find_live(state.classes, *class_id);
  if (found == nullptr) return std::nullopt;
  // The subject is returned by value, so it stays usable after the caller gives up the lock.
  return found->subject;
}

lint::LintResult draft_lint_worker(const storage::RecordStore& store, std::string_view text,
                                   std::string_view section_key,
                                   const std::optional<std::string>& class_id) {
  // The lock is held until the return, so settings, class and rules come from the same state, and
  // the references into it stay valid while linting.
  const storage::ReadLocked locked = store.read();
  const storage::RecordStoreState& state = locked.state();
  const lint::LintContext context =
      lint_context_for_settings(state.settings, live_class_subject(state, class_id));
  const auto rules = storage::lint_rules_for_year(state);
  return lint::make_lint_result(lint::lint_text(text, section_key, *rules, context));
}

}  // namespace mireudam::domain
