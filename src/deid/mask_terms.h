// The masking terms of one AI request, as the roster side builds them from the store: the terms
// of one student (StudentMaskTerms) or of a class, or of all students when there is no class
// (ClassMaskTerms). Copies, never views into the store. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deid/person_term.h"

namespace mireudam::deid {

// One student of a class: its names, and its number in the class (its 1-based roster position in
// a subject class).
struct StudentTerm : PersonTerm {
  std::uint32_t number = 0;
};

struct ClassMaskTerms {
  std::vector<StudentTerm> students;       // roster order; empty when built without a class
  std::vector<PersonTerm> other_students;  // every other student of the store, deleted included
  std::vector<std::string> teacher_names;  // zero or one, trimmed
  std::vector<std::string> extra_terms;    // as stored, in their order
  std::vector<std::string> student_codes;  // distinct, sorted
  std::optional<std::string> school_name;  // trimmed; none when blank
  bool order_numbers = false;              // a subject class: numbers are roster positions
  // The given names of `other_students` are masked too (a conversation of no class, where any
  // student of the store may be named by the given name alone).
  bool mask_others_given_names = false;
};

struct StudentMaskTerms {
  PersonTerm student;
  std::vector<PersonTerm> other_students;  // every other student of the store, deleted included
  std::vector<std::string> classmate_ids;  // the student's own id left out
  std::vector<std::string> teacher_names;
  std::vector<std::string> extra_terms;
  std::vector<std::string> student_codes;
  std::optional<std::string> school_name;
};

}  // namespace mireudam::deid
