// AiWarning: one thing the teacher should know about an AI answer (a placeholder left as written,
// a name restored from an odd form, ...), shown beside the answer. The codes keep their fixed
// order, which is also the order the page knows them in. Value types.
#pragma once

#include <string>

namespace mireudam::deid {

enum class AiWarningCode {
  kEndMarkerMissing,
  kAcceptedWithoutMarkers,
  kMultipleAnswers,
  kCodeFenceRemoved,
  kUnknownPlaceholder,
  kPlaceholderVariant,
  kFreeModelDataUse,
  kOverLimit,
  kGivenNameMatched,
  kSchoolNameMissing,
  kLintErrors,
  kNotesExcluded,
  kJsonRepaired,
  kJsonParseFailed,
  kModelUnavailable,
  kOther,
};

struct AiWarning {
  AiWarningCode code = AiWarningCode::kOther;
  std::string message;  // the teacher's sentence

  bool operator==(const AiWarning&) const = default;
};

}  // namespace mireudam::deid
