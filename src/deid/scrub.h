// Masking texts with a mask table: the ten steps that replace existing placeholders, full names,
// the school, the teacher, personal numbers, student codes, extra terms and given names by
// protection tokens, and mask_texts, which masks all texts of one call with one table and refuses
// to return any text when a name is left in one of them. Every masked text comes back normalised.
// Pure apart from the table's state; one thread per table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deid/mask_error.h"
#include "deid/mask_table.h"
#include "deid/replacement.h"
#include "util/result.h"

namespace mireudam::deid {

// Masks one text; the result still holds protection tokens. Counts its replacements in the
// table's state. Fails only when the call runs out of protection tokens.
Result<std::string, MaskError> scrub_text(MaskTable& table, std::string_view text);

// The full-name step alone, on a normalised text that may hold protection tokens.
Result<std::string, MaskError> mask_full_names(MaskTable& table, std::string_view text);

// Gives the persons named in `texts` their labels in the order of their first masked mention, by
// a trial masking whose rows and counts are discarded.
Result<void, MaskError> order_aliases_by_appearance(MaskTable& table,
                                                    const std::vector<std::string>& texts);

struct MaskedTexts {
  std::vector<std::string> texts;  // one per input text, in order
  std::vector<Replacement> rows;   // rows with count 0 included
};

// Masks every text with one table (one label per person over all texts, counts summed), then
// searches each masked text for every name of `names_to_check`, and for the source's flagged given
// names and its school in the forms that masking covers (the left-over check). Any name found fails the whole
// call with the left-over list (the pieces found, over all texts); a rule error fails it too.
// Never gives back part of the texts.
Result<MaskedTexts, MaskError> mask_texts(const std::vector<std::string>& texts,
                                          const MaskSource& source,
                                          const std::vector<std::string>& names_to_check);

namespace detail {
// Test seam: while set, the masking's literal search drops its full-name hits of this folded
// form, so the name stays in the text as a masking fault would leave it (the left-over check
// must refuse it).
void set_missed_name_for_test(std::optional<std::string> folded);
}  // namespace detail

}  // namespace mireudam::deid
