/*
 * Gathers the class's texts, then computes the report from them under the store's rules and
 * settings; a failed gathering returns before any settings or rules are read.
 */
#include "drafting/checks/class_report.h"

#include <optional>
#include <string>
#include <utility>

#include "domain/lint_context.h"
#include "drafting/checks/internal/class_report_input.h"

namespace mireudam::ai::checks {

Result<ClassReport> build_class_report(const storage::RecordStoreRead& records,
                                       std::string_view class_id, std::string_view section_key) {
  Result<ClassReportInput> input = gather_class_report(records, class_id, section_key);
  // The error is moved into the new result, so `input` must not be used after this.
  if (!input) return fail(std::move(input.error()));
  // The class is read again: it may be gone by now, which only drops its subject.
  std::optional<std::string> subject;
  if (std::optional<storage::Class> again = records.get_class(class_id)) subject = again->subject;
  const lint::LintContext lint_context =
      domain::lint_context_for_settings(records.settings_snapshot(), std::move(subject));
  // `input` holds a value here, since the failure has already returned.
  return compute_class_report(*input, records.check_rules_for_year(), records.lint_rules_for_year(),
                              lint_context);
}

}  // namespace mireudam::ai::checks
