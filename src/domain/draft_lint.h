// The lint of one record text in the core: the year's forbidden-expression rules plus the rules
// of the teacher's settings (school name, extra terms), with the subject of the text's class
// letting a rule's allowed subjects soften an error to a warning. The same lint the finalize gate
// runs. Thread-safe: takes the store's read lock itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lint/lint_rules.h"
#include "storage/record_store.h"

namespace mireudam::domain {

// The subject of the live class with exactly `class_id` (not trimmed), or none: no id, no such
// class, a deleted class or a class without a subject. Needs the store's lock (either mode).
std::optional<std::string> live_class_subject(const storage::RecordStoreState& state,
                                              const std::optional<std::string>& class_id);

// Lints `text` as given (not trimmed) for `section_key` as given (not looked up: a key no
// section has selects only the rules without a section list). Never fails.
lint::LintResult draft_lint_worker(const storage::RecordStore& store, std::string_view text,
                                   std::string_view section_key,
                                   const std::optional<std::string>& class_id);

}  // namespace mireudam::domain
