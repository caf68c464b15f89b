/*
 * Turns a finished draft check into JSON. The result form walks the issues and the sentence rows
 * in the order given and hands each issue to the issue form, which adds its code name, its
 * severity and whichever details it carries. The JSON type keeps keys in the order they are first
 * assigned, so the order of the statements is the order of the output.
 */
#include "drafting/checks/internal/check_result.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace mireudam::ai::checks {

// The names are string literals, so the view stays valid after the call. A value outside the
// listed codes falls past the switch and gives an empty name.
std::string_view check_code_name(CheckCode code) {
  switch (code) {
    case CheckCode::kMissingEvidence:
      return "MISSING_EVIDENCE";
    case CheckCode::kUnknownEvidence:
      return "UNKNOWN_EVIDENCE";
    case CheckCode::kKeywordsUnused:
      return "KEYWORDS_UNUSED";
    case CheckCode::kUnsupportedTerms:
      return "UNSUPPORTED_TERMS";
    case CheckCode::kDuplicateSentence:
      return "DUPLICATE_SENTENCE";
    case CheckCode::kSimilarSentence:
      return "SIMILAR_SENTENCE";
    case CheckCode::kLowIndividuality:
      return "LOW_INDIVIDUALITY";
    case CheckCode::kLint:
      return "LINT";
    case CheckCode::kOverLimit:
      return "OVER_LIMIT";
    case CheckCode::kInsufficient:
      return "INSUFFICIENT";
    case CheckCode::kTraitLabelOnly:
      return "TRAIT_LABEL_ONLY";
    case CheckCode::kAiTell:
      return "AI_TELL";
    case CheckCode::kStudentTextCopied:
      return "STUDENT_TEXT_COPIED";
    case CheckCode::kRepetitiveStructure:
      return "REPETITIVE_STRUCTURE";
  }
  return "";
}

// Halves round away from zero: 0.456 becomes 45.6, then 46, then 0.46.
double round_two_decimals(double value) { return std::round(value * 100.0) / 100.0; }

namespace {

// The lint finding as the check answers it: every key always there, `replacement` null when the
// rule offers none (the lint command's own form leaves it out).
nlohmann::ordered_json lint_finding_json(const lint::LintIssue& issue) {
  // Held in a local because items() only refers to the object it walks.
  const nlohmann::ordered_json written = lint::lint_issue_json(issue);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, value] : written.items()) {
    out[key] = value;
    // Added straight after `message`, so the null takes that place in the key order instead of
    // landing at the end.
    if (key == "message" && !issue.replacement) out["replacement"] = nullptr;
  }
  return out;
}

}  // namespace

nlohmann::ordered_json check_issue_json(const CheckIssue& issue) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = check_code_name(issue.code);
  out["severity"] = lint::severity_name(issue.severity);
  // The optional details are tested for presence, not for value: a sentence index of 0 or a
  // similarity of 0 is still written, while an absent one leaves its key out altogether.
  if (issue.sentence) out["sentence"] = *issue.sentence;
  out["message"] = issue.message;
  if (issue.terms) out["terms"] = *issue.terms;
  if (issue.student_nos) out["studentNos"] = *issue.student_nos;
  if (issue.similarity) out["similarity"] = *issue.similarity;
  if (issue.lint) out["lint"] = lint_finding_json(*issue.lint);
  return out;
}

nlohmann::ordered_json check_result_json(const CheckResult& result) {
  // Made as an array from the start, so a result without issues gives [] and not null.
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const CheckIssue& issue : result.issues) issues.push_back(check_issue_json(issue));
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const SentenceCheck& row : result.sentences) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["index"] = row.index;
    out["bytes"] = row.bytes;
    out["specific"] = row.specific;
    out["maxSimilarity"] = row.max_similarity;
    out["unsupported"] = row.unsupported;
    rows.push_back(std::move(out));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["issues"] = std::move(issues);
  out["errors"] = result.errors;
  out["warnings"] = result.warnings;
  out["bytes"] = result.bytes;
  out["limitBytes"] = result.limit_bytes;
  out["keywordsUsed"] = result.keywords_used;
  out["individuality"] = result.individuality;
  out["meanSimilarity"] = result.mean_similarity;
  out["sentences"] = std::move(rows);
  out["compared"] = result.compared;
  out["aiTell"] = ai_tell_json(result.ai_tell);
  return out;
}

}  // namespace mireudam::ai::checks
