// Masking texts about a class, or about all students when there is no class (the class form):
// the class's students are masked as number aliases ("학생07", "학생07-2"), every other student
// of the data folder gets a letter label, and given names are masked for the class's students
// only. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "deid/mask_error.h"
#include "deid/mask_table.h"
#include "deid/mask_terms.h"
#include "deid/request_masking.h"
#include "deid/scrub.h"
#include "util/result.h"

namespace mireudam::deid {

// One alias per student, indexed like `terms.students`: "학생" and the number zero-padded to two
// digits; students sharing a number get "-2", "-3", ... after the first in roster order.
std::vector<std::string> number_aliases(const ClassMaskTerms& terms);
// The source refers to the lists of `terms`, which must outlive it.
MaskSource class_mask_source(const ClassMaskTerms& terms);
// The name forms of every student, then of every other student; repeats stay.
std::vector<std::string> class_name_terms(const ClassMaskTerms& terms);

// Every text masked with one table, or the MaskError of masking unchanged and no text at all.
Result<MaskedTexts, MaskError> mask_texts_for_class(const std::vector<std::string>& texts,
                                                    const ClassMaskTerms& terms);
// One text of the class form (a material); fails as mask_texts_for_class does.
Result<MaskedText, MaskError> mask_material_text(const std::string& text,
                                                 const ClassMaskTerms& terms);

}  // namespace mireudam::deid
