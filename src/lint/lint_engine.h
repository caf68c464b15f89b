// The forbidden-expression lint: runs a school year's compiled rules, plus the two rules built
// from the settings ("school-name" and "extra-term"), over one record text for one section and
// returns the issues in position order with nested duplicates removed. The page runs a twin of
// this engine while the teacher types; both must report the same issues for the same input.
// Pure: no state between calls; any number of threads may lint at once with one shared set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/lint_rules.h"
#include "lint/rule_compiler.h"

namespace mireudam::lint {

// What the caller knows of the teacher's settings and the class, for one run.
struct LintContext {
  std::vector<std::string> school_terms;  // school_name_variants of the school name
  std::vector<std::string> extra_terms;   // extra_term_list of the extra terms
  std::optional<std::string> subject;     // the class's subject, when the text belongs to one
};

// Issues ordered by start, end, then rule order. Offsets count code points of the text after its
// line ends were normalised (CR LF, CR, U+2028 and U+2029 each become LF). Never fails: invalid
// UTF-8 is read lossily, and an empty text gives no issues.
std::vector<LintIssue> lint_text(std::string_view text, std::string_view section_key,
                                 const CompiledLintRuleSet& rules, const LintContext& context);

// Whether lint_text could report an issue of the catalog rule `rule_id` in `text`: false only
// when no rule of that id matches anywhere in it, so that a caller after one rule's issues can
// pass over most texts without the whole lint. A settings rule's id always gives true.
bool may_report_rule(std::string_view text, std::string_view rule_id,
                     const CompiledLintRuleSet& rules);

}  // namespace mireudam::lint
