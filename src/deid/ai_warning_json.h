// The written form of AI warnings: each warning is {"code", "message"} with the code's fixed name,
// and a list is written under "warnings" in list order, an empty list as []. Used by every answer
// that carries warnings (prepared requests, AI results, chat results). Pure; any thread.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "deid/ai_warning.h"
#include "json/json_read.h"

namespace mireudam::json {

template <>
struct EnumNames<deid::AiWarningCode> {
  static constexpr std::array<std::pair<deid::AiWarningCode, std::string_view>, 16> kNames{{
      {deid::AiWarningCode::kEndMarkerMissing, "END_MARKER_MISSING"},
      {deid::AiWarningCode::kAcceptedWithoutMarkers, "ACCEPTED_WITHOUT_MARKERS"},
      {deid::AiWarningCode::kMultipleAnswers, "MULTIPLE_ANSWERS"},
      {deid::AiWarningCode::kCodeFenceRemoved, "CODE_FENCE_REMOVED"},
      {deid::AiWarningCode::kUnknownPlaceholder, "UNKNOWN_PLACEHOLDER"},
      {deid::AiWarningCode::kPlaceholderVariant, "PLACEHOLDER_VARIANT"},
      {deid::AiWarningCode::kFreeModelDataUse, "FREE_MODEL_DATA_USE"},
      {deid::AiWarningCode::kOverLimit, "OVER_LIMIT"},
      {deid::AiWarningCode::kGivenNameMatched, "GIVEN_NAME_MATCHED"},
      {deid::AiWarningCode::kSchoolNameMissing, "SCHOOL_NAME_MISSING"},
      {deid::AiWarningCode::kLintErrors, "LINT_ERRORS"},
      {deid::AiWarningCode::kNotesExcluded, "NOTES_EXCLUDED"},
      {deid::AiWarningCode::kJsonRepaired, "JSON_REPAIRED"},
      {deid::AiWarningCode::kJsonParseFailed, "JSON_PARSE_FAILED"},
      {deid::AiWarningCode::kModelUnavailable, "MODEL_UNAVAILABLE"},
      {deid::AiWarningCode::kOther, "OTHER"},
  }};
};

}  // namespace mireudam::json

namespace mireudam::deid {

// [{"code": ..., "message": ...}, ...] in list order.
nlohmann::ordered_json warnings_to_json(const std::vector<AiWarning>& warnings);

// Sets "warnings" of `object` (a JSON object) to the list.
void add_warnings(nlohmann::ordered_json& object, const std::vector<AiWarning>& warnings);

}  // namespace mireudam::deid
