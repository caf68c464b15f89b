// The class report as the page receives it: one JSON object with the keys classId, sectionKey,
// limitBytes, members, written, meanJaccard, meanIndividuality, duplicates, similar, phrases,
// openers, closers, traitOrders, students, missing, pastReuse and thresholds, in that order.
// Every key of every row is written; doubles always carry a fraction part ("1.0") and a value
// that is not finite is null; an empty list is []. Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "drafting/checks/internal/class_report_compute.h"

namespace mireudam::ai::checks {

nlohmann::ordered_json duplicates_json(const std::vector<DuplicateRow>& rows);
nlohmann::ordered_json similar_pairs_json(const std::vector<SimilarPair>& rows);
nlohmann::ordered_json phrases_json(const std::vector<PhraseRow>& rows);
nlohmann::ordered_json tokens_json(const std::vector<TokenRow>& rows);
nlohmann::ordered_json student_rows_json(const std::vector<StudentRow>& rows);
nlohmann::ordered_json missing_json(const std::vector<MissingRow>& rows);

nlohmann::ordered_json class_report_result_json(const ClassReport& report);

}  // namespace mireudam::ai::checks
