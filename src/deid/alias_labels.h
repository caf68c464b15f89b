// Student alias labels: the fixed list of 661 labels ("학생A" to "학생Z", then "학생AA" to "학생ZZ"
// without the 41 two-letter codes that read as words, such as AI, OK and US), how a person
// receives a label during one masking call, and the rewriting of alias-like mentions that a
// teacher typed so that masking and restoring do not read them as labels. The list and the fixed
// patterns are built once on first use and then shared read-only by all threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "deid/replacement_state.h"

namespace mireudam::deid {

inline constexpr std::size_t kAliasLabelCount = 661;

// The 661 labels in order.
const std::vector<std::string>& alias_labels();
// The label at `index`; "학생ZZ" for 661 and above.
std::string alias_label(std::size_t index);
// True for the 41 two-letter codes that never become labels ("AI", "OK", ...).
bool is_alias_code(std::string_view letters);

// The person's label, given now from `next_label_index` on when the person has none: a label
// written in the call's texts is passed over (its index used up) until the list runs out, after
// which everyone gets "학생ZZ".
std::string assign_alias(ReplacementState& state, std::size_t person);

// The labels that the alias mentions ("학생" with an optional space or tab and one or two capital
// letters, full-width ones read as ASCII) of a normalised text name, in text order. More letters
// may follow: "학생ABC" names "학생AB".
std::vector<std::string> next_alias_mention(std::string_view normalized_text);

struct CanonicalAliases {
  std::string text;                 // normalised, mentions rewritten as "학생(B)", "학생(07-2)"
  std::vector<std::string> labels;  // letter labels in text order, then number labels
};

// Rewrites the alias mentions of `text` into a form that is no label; a mention followed by a
// letter, one naming a code, and a number followed by "%", a digit or a counter ("명", "년", ...)
// stay as written. Rewriting again changes nothing.
CanonicalAliases canonicalize_aliases(std::string_view text);

}  // namespace mireudam::deid
