// Rules for names and terms that de-identification masks: the separator-tolerant pattern of a
// term, the boundary tests around a match, Korean personal names (given name, name with a trailing
// tag, the name forms of a student), the variants of a school name and the longest-first order of
// term lists. Positions are byte offsets on character boundaries of the text they are tested in
// (normally a normalised text). Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deid/person_term.h"

namespace mireudam::deid {

// Endings that may follow a name directly, in the order they are tested.
inline constexpr std::array<std::string_view, 17> kNameParticles = {
    "이랑", "에게", "한테", "이", "가", "는", "은", "을", "를",
    "와",   "과",   "랑",   "야", "아", "의", "도", "만"};
// Titles that may follow a full name directly.
inline constexpr std::array<std::string_view, 4> kNameTitles = {"님", "씨", "군", "양"};
// Surnames of two syllables that given_name_key recognises.
inline constexpr std::array<std::string_view, 10> kTwoSyllableSurnames = {
    "남궁", "선우", "독고", "황보", "제갈", "사공", "서문", "어금", "동방", "소봉"};

using SuffixList = std::span<const std::string_view>;

// `term` with a backslash before each of \ . + * ? ( ) | [ ] { } ^ $ # & - ~ : matches literally.
std::string escape_term(std::string_view term);
// The escaped characters of `term` joined by a class that accepts any run of white space, format
// characters, U+00AD, U+00B7, U+2027, U+30FB, U+FF65, '.', '-' and '_' (not ',' or '/'). Nothing
// before the first or after the last character; the empty term gives the empty fragment. The term
// is used as given (callers pass its folded form).
std::string separated_term_pattern(std::string_view term);
// The same fragment for searching normalised text only: its separator class leaves out what
// normalisation has already removed (format characters) or turned into U+0020 (space
// separators), so it matches exactly as separated_term_pattern does there, and compiles and
// starts searching several times faster.
std::string normalized_separated_term_pattern(std::string_view term);

// False only when the character ending at `pos` is alphabetic.
bool word_start_ok(std::string_view text, std::size_t pos);
// True at the end, before white space or a character that is not alphanumeric, or when the rest
// begins with an entry of one of `suffix_lists` (only the start of the rest is compared).
bool word_end_ok(std::string_view text, std::size_t pos,
                 std::initializer_list<SuffixList> suffix_lists);
// False when a numeric character touches the span [start, end) on either side.
bool number_boundary_ok(std::string_view text, std::size_t start, std::size_t end);

// The given name of a Korean name of at least three Hangul syllables (punctuation inside skipped):
// what follows the first white space, else the name without a one-syllable surname (two syllables
// for a known two-syllable surname when the name has four or more). None otherwise.
std::optional<std::string> given_name_key(std::string_view name);
// The Hangul base of a name followed by a tag holding a letter or digit ("김철수 (2)" gives
// "김철수"); none for a name without such a tag or with anything but syllables and spaces before
// it.
std::optional<std::string> strip_name_suffix(std::string_view name);
// The key a name is compared by: given_name_key of its stripped base, else of the name itself.
std::optional<std::string> name_key(std::string_view name);
// The given name that masking looks for: name_key, else the one-syllable given name of a name of
// two Hangul syllables (「김훈」 gives 「훈」, which counts only before 이 and an ending or before a
// title).
std::optional<std::string> masking_given_name(std::string_view name);

// The name, then each former name in order, each as stored and then its stripped base; exact
// duplicates dropped (first occurrence kept). An empty name gives an empty form.
std::vector<std::string> student_name_forms(std::string_view name,
                                            const std::vector<std::string>& former_names);
std::vector<std::string> student_name_forms(const PersonTerm& person);

// The forms of a school name that masking looks for, longest first: the normalised name, the
// base with 고등학교 / 고교 / 고, and the 여자/여 cross-forms; empty for a blank name.
std::vector<std::string> school_name_mask_variants(std::string_view school_name);

// The distinctive part of a high school's name, what stands before 고등학교 / 고교 / 고 and 여자 /
// 여 (「미르」 of 미르고등학교 and of 미르여자고등학교), when it has two or more characters; none
// otherwise.
std::optional<std::string> school_name_part(std::string_view school_name);

// More characters first; equal counts in byte order (equal texts end up adjacent).
void sort_terms_longest_first(std::vector<std::string>& terms);

}  // namespace mireudam::deid
