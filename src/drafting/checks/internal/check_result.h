// The result of the local check of one draft: the findings in the order they were found, the
// per-sentence rows, the individuality and AI-tell scores. Written as JSON in a fixed key order
// with absent keys left out; similarities are carried already rounded to two decimals.
// Plain value types; the writers are pure.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafting/checks/internal/ai_tell.h"
#include "lint/lint_rules.h"

namespace mireudam::ai::checks {

enum class CheckCode {
  kMissingEvidence,
  kUnknownEvidence,
  kKeywordsUnused,
  kUnsupportedTerms,
  kDuplicateSentence,
  kSimilarSentence,
  kLowIndividuality,
  kLint,
  kOverLimit,
  kInsufficient,
  kTraitLabelOnly,
  kAiTell,
  kStudentTextCopied,
  kRepetitiveStructure,
};

// "MISSING_EVIDENCE", "UNKNOWN_EVIDENCE", ...
std::string_view check_code_name(CheckCode code);

struct CheckIssue {
  CheckCode code = CheckCode::kMissingEvidence;
  lint::LintSeverity severity = lint::LintSeverity::kWarn;
  std::optional<std::uint32_t> sentence;  // findings about one sentence only
  std::string message;
  std::optional<std::vector<std::string>> terms;
  std::optional<std::vector<std::uint32_t>> student_nos;  // the two classmate findings
  std::optional<double> similarity;                       // SIMILAR_SENTENCE only
  std::optional<lint::LintIssue> lint;                    // LINT only

  bool operator==(const CheckIssue&) const = default;
};

struct SentenceCheck {
  std::uint32_t index = 0;  // the sentence number
  std::uint32_t bytes = 0;  // NEIS bytes of the trimmed sentence
  bool specific = false;
  double max_similarity = 0;             // to two decimals
  std::vector<std::string> unsupported;  // empty for a stored text

  bool operator==(const SentenceCheck&) const = default;
};

struct CheckResult {
  std::vector<CheckIssue> issues;
  std::uint32_t errors = 0;
  std::uint32_t warnings = 0;
  std::uint32_t bytes = 0;
  std::uint32_t limit_bytes = 0;
  std::vector<std::string> keywords_used;
  std::uint32_t individuality = 0;
  double mean_similarity = 0;  // to two decimals
  std::vector<SentenceCheck> sentences;
  std::uint32_t compared = 0;
  AiTell ai_tell;

  bool operator==(const CheckResult&) const = default;
};

// v × 100 rounded to the nearest whole number (halves away from zero), divided by 100.
double round_two_decimals(double value);

nlohmann::ordered_json check_issue_json(const CheckIssue& issue);
nlohmann::ordered_json check_result_json(const CheckResult& result);

}  // namespace mireudam::ai::checks
