/*
 * Builds the masking input for a request about one student and runs the masking with it.
 * student_mask_source arranges the persons and other terms, student_name_terms lists the name
 * forms, and mask_texts_for_request passes both to mask_texts. The one-text form wraps its text in
 * a list and unwraps the result through single_masked_text.
 */
#include "deid/request_masking.h"

#include <algorithm>
#include <utility>

#include "deid/name_rules.h"

namespace mireudam::deid {

MaskSource student_mask_source(const StudentMaskTerms& terms) {
  MaskSource source;
  // persons, preset_aliases and given_name_persons are parallel lists: each person adds one entry
  // to all three, and the student must come first because target is index 0.
  source.target = 0;
  source.persons.push_back(&terms.student);
  source.preset_aliases.push_back("학생A");
  source.given_name_persons.push_back(true);
  const auto& classmates = terms.classmate_ids;
  for (const PersonTerm& other : terms.other_students) {
    source.persons.push_back(&other);
    // No preset label; only the student's is fixed beforehand.
    source.preset_aliases.push_back(std::nullopt);
    // Given names are masked only for students whose id is among the classmates; the others still
    // take part as persons.
    source.given_name_persons.push_back(std::find(classmates.begin(), classmates.end(), other.id) !=
                                        classmates.end());
  }
  source.teacher_names = terms.teacher_names;
  source.extra_terms = terms.extra_terms;
  source.student_codes = terms.student_codes;
  source.school_name = terms.school_name;
  // Index 0 would be 학생A, which the student already holds, so labels are given from 학생B on.
  source.first_label_index = 1;
  return source;
}

std::vector<std::string> student_name_terms(const StudentMaskTerms& terms) {
  std::vector<std::string> names = student_name_forms(terms.student);
  for (const PersonTerm& other : terms.other_students) {
    for (std::string& form : student_name_forms(other)) names.push_back(std::move(form));
  }
  return names;
}

std::vector<std::string> collect_mask_terms(const StudentMaskTerms& terms) {
  std::vector<std::string> collected = student_name_terms(terms);
  collected.insert(collected.end(), terms.teacher_names.begin(), terms.teacher_names.end());
  collected.insert(collected.end(), terms.extra_terms.begin(), terms.extra_terms.end());
  // Without a school name no variants are added.
  if (terms.school_name) {
    for (std::string& variant : school_name_mask_variants(*terms.school_name)) {
      collected.push_back(std::move(variant));
    }
  }
  return collected;
}

Result<MaskedTexts, MaskError> mask_texts_for_request(const std::vector<std::string>& texts,
                                                      const StudentMaskTerms& terms) {
  // Points into `terms`, so it is built and used within this call while the caller's terms are
  // alive.
  const MaskSource source = student_mask_source(terms);
  return mask_texts(texts, source, student_name_terms(terms));
}

Result<MaskedText, MaskError> mask_text_for_request(const std::string& text,
                                                    const StudentMaskTerms& terms) {
  return detail::single_masked_text(mask_texts_for_request({text}, terms));
}

namespace detail {

// Taken by value so that the text and rows can be moved out. An error is passed on unchanged, and
// an empty result becomes an error rather than a call of back() on an empty list.
Result<MaskedText, MaskError> single_masked_text(Result<MaskedTexts, MaskError> masked) {
  if (!masked) return fail(std::move(masked).error());
  if (masked->texts.empty()) return fail(MaskError::rule("빈 입력"));
  return MaskedText{std::move(masked->texts.back()), std::move(masked->rows)};
}

}  // namespace detail
}  // namespace mireudam::deid
