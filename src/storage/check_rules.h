// The check-rule catalog `checks-<year>.json`: the word lists, patterns, weights and thresholds of
// the local checks of a draft and of the class report for one school year.
//
// File format: one JSON object {schemaVersion, schoolYear, note (optional), thresholds, suffixes,
// generic, latinAllow, dateWords, aiTell {warnAt, weights {adjective, cliche, competency,
// speculation, vague, uniform}, adjectives, adjectivesPer500, adjectiveMinChars, cliches,
// clichesMax, competency, speculation, vagueShare, uniformCv, uniformMinSentences},
// traitLabelOnly {labels, endings}, report {phraseMinChars, phraseMinStudents, maxPhrases,
// maxTokens, maxTraitOrders, pastReuse, bottom, meanTarget}}. Every key at every level is
// required except the top-level `note`. Integer fields refuse fractions, negative numbers and
// values beyond their width; number fields take any JSON number (1 reads as 1.0). Unknown keys
// are skipped; a key given twice or text after the object makes the file unreadable. The
// patterns are written in the regular-expression subset that the lint rules use.
//
// Plain value types; the reader is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.h"

namespace mireudam::storage {

struct CheckThresholds {
  std::uint64_t duplicate_min_chars = 0;  // shortest normalised sentence that counts as a copy
  double similar = 0;                     // Jaccard similarity from which sentences are similar
  std::uint32_t low_individuality = 0;    // individuality score (0 to 100) below which to warn
  std::uint64_t keywords_needed = 0;      // own keywords a draft should use

  bool operator==(const CheckThresholds&) const = default;
};

// The points each AI-tell signal adds to the score.
struct AiTellWeights {
  std::uint32_t adjective = 0;
  std::uint32_t cliche = 0;
  std::uint32_t competency = 0;
  std::uint32_t speculation = 0;
  std::uint32_t vague = 0;
  std::uint32_t uniform = 0;

  bool operator==(const AiTellWeights&) const = default;
};

struct AiTellRules {
  std::uint32_t warn_at = 0;  // score from which a draft gets the AI-tell warning
  AiTellWeights weights;
  std::vector<std::string> adjectives;  // evaluative adjective stems
  double adjectives_per_500 = 0;
  std::uint64_t adjective_min_chars = 0;
  std::vector<std::string> cliches;  // patterns
  std::uint64_t cliches_max = 0;
  std::vector<std::string> competency;   // patterns
  std::vector<std::string> speculation;  // patterns
  double vague_share = 0;
  double uniform_cv = 0;
  std::uint64_t uniform_min_sentences = 0;

  bool operator==(const AiTellRules&) const = default;
};

// Sentences that only name a trait: one of `labels`, last word ending with one of `endings`.
struct TraitLabelRules {
  std::vector<std::string> labels;
  std::vector<std::string> endings;

  bool operator==(const TraitLabelRules&) const = default;
};

struct ReportRules {
  std::uint64_t phrase_min_chars = 0;
  std::uint64_t phrase_min_students = 0;
  std::uint64_t max_phrases = 0;
  std::uint64_t max_tokens = 0;
  std::uint64_t max_trait_orders = 0;
  double past_reuse = 0;
  std::uint64_t bottom = 0;
  double mean_target = 0;

  bool operator==(const ReportRules&) const = default;
};

struct CheckRules {
  std::uint32_t schema_version = 0;
  std::uint32_t school_year = 0;
  std::optional<std::string> note;
  CheckThresholds thresholds;
  std::vector<std::string> suffixes;     // stem endings, longest first
  std::vector<std::string> generic;      // words that never count as the student's own
  std::vector<std::string> latin_allow;  // lower case
  std::vector<std::string> date_words;
  AiTellRules ai_tell;
  TraitLabelRules trait_label_only;
  ReportRules report;

  bool operator==(const CheckRules&) const = default;
};

const json::StructReader<CheckThresholds>& describe(std::type_identity<CheckThresholds>);
const json::StructReader<AiTellWeights>& describe(std::type_identity<AiTellWeights>);
const json::StructReader<AiTellRules>& describe(std::type_identity<AiTellRules>);
const json::StructReader<TraitLabelRules>& describe(std::type_identity<TraitLabelRules>);
const json::StructReader<ReportRules>& describe(std::type_identity<ReportRules>);
const json::StructReader<CheckRules>& describe(std::type_identity<CheckRules>);

// Reads one check-rule file, or gives the reading error with its position.
json::ReadResult<CheckRules> parse_check_rules(std::string_view text);

}  // namespace mireudam::storage
