// The masking context of one student, built from the records: the student's names, every other
// student's names (deleted ones too, so a former student stays hidden), the classmates, the
// number forms of the student and the classmates, and the teacher's terms from the settings. Also
// the notice that tells the teacher how many notes a request withheld from the AI, and the
// name-masking tables of a class and of all students. Reads the
// store through its read-only interface, each read taking its own lock; never fails.
// Thread rule: any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "deid/mask_terms.h"
#include "storage/record_store_read.h"

namespace mireudam::domain {

// The school number (grade, then ban and no zero-padded to two digits: 2, 3, 7 gives "20307"),
// when grade and no are not 0; then the trimmed key, when not blank.
std::vector<std::string> student_number_forms(const storage::Student& student);

// Reads the name list, the classmates and the settings, once each, in that order.
deid::StudentMaskTerms build_student_mask_context(const storage::RecordStoreRead& records,
                                                  const storage::Student& student);

// The table of a class: its live members, each once, ordered by grade, ban, number, then id (a
// subject class, numbered by position from 1) or by number, then id (homeroom and club classes,
// numbered by their own number); every other student of the name list, deleted ones included,
// as the others; the school numbers of the members; the settings' terms.
deid::ClassMaskTerms class_masking_table(const storage::RecordStoreRead& records,
                                         const storage::Class& the_class);

// The table without class students: every student of the name list is an other student, the
// school numbers are those of the live ones, the settings' terms as above.
deid::ClassMaskTerms students_masking_table(const storage::RecordStoreRead& records);

// "관찰 기록 {n}건은 AI로 보내지 않았습니다({parts})." counting the reasons by their leading label
// (민감 정보, AI 제외, 전해 들음, 민감 표현, the concern label); none for no reason.
std::optional<std::string> notes_excluded_notice(const std::vector<std::string>& reasons);

}  // namespace mireudam::domain
