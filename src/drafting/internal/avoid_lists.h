// The expressions a new text must not repeat: phrases of two to four words, first and last words
// of sentences, and trait orders that the classmates already use for the section (and, on a new
// attempt, the student's own earlier sentences, which weigh more than any classmate). Whatever the
// student's own evidence grounds, and whatever is specific to a classmate (numbers, the words of
// their own notes), stays out. Every text is masked before it can reach a prompt; what cannot be
// masked is dropped and logged. Deterministic: no result depends on hash order. Any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "deid/mask_terms.h"
#include "drafting/internal/class_context.h"
#include "drafting/internal/evidence_note.h"
#include "drafting/internal/template_context.h"
#include "storage/check_rules.h"

namespace mireudam::ai::pipeline {

// The entries whose sentences can be masked, unmasked and in order; an entry without sentences
// stays untested. A dropped entry logs "다른 학생의 글에서 이름을 가리지 못해 피할 표현에서
// 뺐습니다" with student_id.
std::vector<ClassmateText> maskable_classmate_texts(const std::vector<ClassmateText>& classmates,
                                                    const deid::StudentMaskTerms& terms);

// The texts of the notes (activity, observation, quote, artifact, role, change, trait tags) and
// then the keywords, joined by "\n".
std::string own_evidence_text(const std::vector<EvidenceNote>& notes,
                              const std::vector<std::string>& keywords);

// At most 60 phrases, 20 openers, 20 closers and 10 trait orders, unmasked.
AvoidLists compute_avoid_lists(const std::vector<std::string>& own_previous,
                               const std::vector<ClassmateText>& classmates,
                               const std::string& own_evidence,
                               const std::vector<std::string>& trait_orders,
                               const storage::CheckRules& rules);

// The four lists masked in one call; when that fails, each entry alone, dropping those that fail
// and logging "피할 표현 일부의 이름을 가리지 못해 목록에서 뺐습니다" with `dropped` (also 0).
// Entries that masking made equal appear once.
AvoidLists mask_avoid_lists(const AvoidLists& lists, const deid::StudentMaskTerms& terms);

// Sets "avoid" of `object` to {phrases, openers, closers, traitOrders}.
void write_avoid_lists(nlohmann::ordered_json& object, const AvoidLists& lists);

}  // namespace mireudam::ai::pipeline
