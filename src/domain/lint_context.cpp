/*
 * Builds a lint context from the settings and a class subject.
 */
#include "domain/lint_context.h"

#include "lint/term_lists.h"

namespace mireudam::domain {

lint::LintContext lint_context_for_settings(const storage::Settings& settings,
                                            std::optional<std::string> subject) {
  lint::LintContext context;
  context.school_terms = lint::school_name_variants(settings.profile.school_name);
  // Takes the variants computed just above as input, so the two assignments cannot be swapped.
  context.extra_terms = lint::extra_term_list(settings.ai.extra_scrub_terms, context.school_terms);
  context.subject = std::move(subject);
  return context;
}

}  // namespace mireudam::domain
