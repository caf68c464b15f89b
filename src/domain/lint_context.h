// The lint context of the teacher's settings: what the forbidden-expression lint needs besides
// its rules (the written forms of the school's name, the extra terms to hide, the class subject).
// Built the same way for the lint before an AI request and for the finalize gate, so both look
// for the same words. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "storage/settings.h"
#include "lint/lint_engine.h"

namespace mireudam::domain {

// The school-name variants of the profile's school name, the extra terms of the AI settings
// (cleaned, without the variants), and `subject` as given.
lint::LintContext lint_context_for_settings(const storage::Settings& settings,
                                            std::optional<std::string> subject);

}  // namespace mireudam::domain
