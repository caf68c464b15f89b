// The checks a teacher's override catalog must pass before it takes the place of the built-in one
// of its year: check rules, the interview card list and the interview question set. Each check
// answers with the first problem it meets, as one Korean sentence naming the key by its dotted
// path, and repairs nothing; what follows a refusal is the loader's business.
// Pure functions on values the caller owns; any thread.
#pragma once

#include <string>

#include "storage/check_rules.h"
#include "storage/interview_set.h"
#include "storage/taxonomy.h"
#include "util/result.h"

namespace mireudam::storage {

// Ratios, score limits, the weight sum, the trait-label lists, the phrase minimum and every
// pattern of the three AI-tell lists (inside the shared subset, compiling, not matching the empty
// text), in that order.
Result<void> validate_check_rules(const CheckRules& rules);

// Traits present, blank-free and with unique codes; unique concern codes; roles and career
// sources present.
Result<void> validate_taxonomy(const Taxonomy& taxonomy);

// Questions present, at most one repeated question, then each question in order: its id, a
// unique id, a title, the kind rules, known sections, options and note mappings where needed.
Result<void> validate_interview_set(const InterviewSet& set);

// `text` between double quotes as a debugging aid shows it: `"` and `\` escaped, \0 \t \r \n,
// and any other non-printable or combining character as \u{hex}.
std::string quoted_literal(std::string_view text);

}  // namespace mireudam::storage
