// Masking the texts of an AI request about one student (the request form): the student is
// "학생A", every other student of the data folder is masked too and gets a label from "학생B" on,
// and given names are masked for the student and the classmates only. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "deid/mask_error.h"
#include "deid/mask_table.h"
#include "deid/mask_terms.h"
#include "deid/replacement.h"
#include "deid/scrub.h"
#include "util/result.h"

namespace mireudam::deid {

// The source refers to the lists of `terms`, which must outlive it.
MaskSource student_mask_source(const StudentMaskTerms& terms);
// The name forms of the student, then of each other student; forms two persons share stay twice.
std::vector<std::string> student_name_terms(const StudentMaskTerms& terms);
// The name terms, then the teacher's names, the extra terms and the school name's variants.
std::vector<std::string> collect_mask_terms(const StudentMaskTerms& terms);

// Every text masked with one table, or the MaskError of masking unchanged and no text at all.
Result<MaskedTexts, MaskError> mask_texts_for_request(const std::vector<std::string>& texts,
                                                      const StudentMaskTerms& terms);

struct MaskedText {
  std::string text;
  std::vector<Replacement> rows;  // rows with count 0 included
};

// One text of the request form; fails as mask_texts_for_request does.
Result<MaskedText, MaskError> mask_text_for_request(const std::string& text,
                                                    const StudentMaskTerms& terms);

namespace detail {
// The single text of a one-text masking, or the rule error "빈 입력" when none came back.
Result<MaskedText, MaskError> single_masked_text(Result<MaskedTexts, MaskError> masked);
}  // namespace detail

}  // namespace mireudam::deid
