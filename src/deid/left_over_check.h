// The left-over check: the last guard before masked texts leave the PC. It searches every masked
// text, independently of the masking steps, for the name forms of every person, for the given
// names that masking covers in the forms that count as a mention (before a particle, a title or
// an agreeing ending, at a word start), for the teachers' given names before a title, for the
// school in any spacing and for its distinctive part written as a word of its own. A LeftOverCheck is
// immutable once built; const calls may run concurrently.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deid/literal_scan.h"
#include "deid/mask_error.h"
#include "deid/mask_table.h"
#include "deid/name_matcher.h"
#include "util/result.h"

namespace mireudam::deid {

struct LeftOverCheck {
  std::optional<NameMatcher> names;        // folded name forms, literally, on the folded copy
  std::optional<NameMatcher> given_names;  // the flagged persons' given names, separators allowed
  std::optional<NameMatcher> school;       // the school's forms, separators allowed
  std::optional<NameMatcher> teacher_given_names;  // before a title, separators allowed
  std::optional<NameMatcher> school_part;  // the school's distinctive part alone
  // The last three in one alternation: a text it finds nothing in needs none of those searches.
  std::optional<NameMatcher> given_names_or_school;
  // The same terms as one literal search of its own (the names over the folded copy, the others
  // over the text), used in place of the matchers; none when it could not be built.
  std::optional<LiteralSet> literal;
};

// The check for `names` (the name forms to look for) and the given names and school of
// `source`. A term list that cannot be compiled gives its rule error.
Result<LeftOverCheck, MaskError> build_left_over_check(const std::vector<std::string>& names,
                                                       const MaskSource& source);

// The pieces of normalize_for_masking(text) where something of the check is still found, in
// order of position; every occurrence gives a piece.
std::vector<std::string> find_left_over(const LeftOverCheck& check, std::string_view text);

}  // namespace mireudam::deid
