// Name masking for pictures: what of the text that OCR read from a photo or a scanned page must
// be painted over before the picture may go to an AI, and which single student a short text on a
// form (a name box, a name cell) names. PictureMaskTerms is built once per picture job and then
// only read, so several threads may search with it; everything else is a pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deid/mask_error.h"
#include "deid/mask_terms.h"
#include "deid/match_walk.h"
#include "deid/name_matcher.h"
#include "util/result.h"

namespace mireudam::deid {

struct PictureMaskTerms {
  // Name words of three or more Hangul syllables, as code points; sorted, without repeats. A
  // word that OCR misread in one letter part of one syllable is still found.
  std::vector<std::u32string> words;
  std::optional<NameMatcher> names;        // every name form, teacher, extra term and school form
  std::optional<NameMatcher> given_names;  // the class students' given names, separators allowed
  std::optional<NameMatcher> numbers;      // student codes, any dash look-alike for a hyphen
};

// The terms of one picture job. Fails with the rule error of a term list that cannot be compiled;
// the job must then refuse to send the picture (masking_error_text gives the sentence).
Result<PictureMaskTerms, MaskError> picture_mask_terms(const ClassMaskTerms& terms);

// The byte spans of normalize_for_masking(text) to hide, in the order of the passes (names, given
// names, near-miss names, resident-registration numbers, phone numbers, e-mail addresses,
// student codes); unsorted, and they may overlap or repeat. Never fails.
std::vector<Span> mask_ocr_lines(const PictureMaskTerms& terms, std::string_view text);

struct StudentMatch {
  const PersonTerm* student = nullptr;  // a StudentTerm of `students` or an other student
  bool by_full_name = false;            // false: only the given name matched
};

// The one student whose name form, or (for a class student) given name, the whole text is; none
// when it is the teacher, an extra term or the school, or could be more than one person.
std::optional<StudentMatch> student_named_by_text(const ClassMaskTerms& terms,
                                                  std::string_view text);

}  // namespace mireudam::deid
