/*
 * Turns the people and terms of a class into one MaskSource and hands it, with the list of name
 * forms, to mask_texts. number_aliases settles the aliases of the class's students,
 * class_mask_source lines them up with the persons, and class_name_terms gathers the names.
 * mask_texts_for_class joins these results, and mask_material_text makes the same call for a list
 * of one text. Nothing is kept between calls.
 */
#include "deid/class_masking.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <utility>

#include "deid/name_rules.h"

namespace mireudam::deid {
namespace {

std::string padded_number_alias(std::uint32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return "학생" + digits;
}

}  // namespace

std::vector<std::string> number_aliases(const ClassMaskTerms& terms) {
  const auto& students = terms.students;
  std::vector<std::size_t> order(students.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts positions rather than students, so that each alias can be written back to its place in
  // the roster. The stable sort decides who gets the bare alias when numbers repeat: the numbers
  // 7, 12, 7 give 학생07, 학생12, 학생07-2 in roster order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return students[a].number < students[b].number;
  });

  std::vector<std::string> aliases(students.size());
  std::set<std::string> given;
  for (const std::size_t position : order) {
    const std::string plain = padded_number_alias(students[position].number);
    std::string alias = plain;
    for (std::size_t suffix = 2; given.contains(alias); ++suffix) {
      alias = plain + "-" + std::to_string(suffix);
    }
    given.insert(alias);
    aliases[position] = std::move(alias);
  }
  return aliases;
}

MaskSource class_mask_source(const ClassMaskTerms& terms) {
  MaskSource source;
  // persons, preset_aliases and given_name_persons are parallel lists: entry i of each belongs to
  // the same person. The aliases go in ahead of the persons here, so the loop over the students
  // must keep the roster order.
  for (std::string& alias : number_aliases(terms)) {
    source.preset_aliases.push_back(std::move(alias));
  }
  for (const StudentTerm& student : terms.students) {
    source.persons.push_back(&student);
    source.given_name_persons.push_back(true);
  }
  for (const PersonTerm& other : terms.other_students) {
    source.persons.push_back(&other);
    // The empty entry keeps the three lists in step for a person who has no number alias.
    source.preset_aliases.push_back(std::nullopt);
    source.given_name_persons.push_back(terms.mask_others_given_names);
  }
  source.teacher_names = terms.teacher_names;
  source.extra_terms = terms.extra_terms;
  source.student_codes = terms.student_codes;
  source.school_name = terms.school_name;
  source.first_label_index = 0;
  return source;
}

std::vector<std::string> class_name_terms(const ClassMaskTerms& terms) {
  std::vector<std::string> names;
  for (const StudentTerm& student : terms.students) {
    for (std::string& form : student_name_forms(student)) names.push_back(std::move(form));
  }
  for (const PersonTerm& other : terms.other_students) {
    for (std::string& form : student_name_forms(other)) names.push_back(std::move(form));
  }
  return names;
}

Result<MaskedTexts, MaskError> mask_texts_for_class(const std::vector<std::string>& texts,
                                                    const ClassMaskTerms& terms) {
  const MaskSource source = class_mask_source(terms);
  return mask_texts(texts, source, class_name_terms(terms));
}

Result<MaskedText, MaskError> mask_material_text(const std::string& text,
                                                 const ClassMaskTerms& terms) {
  return detail::single_masked_text(mask_texts_for_class({text}, terms));
}

}  // namespace mireudam::deid
