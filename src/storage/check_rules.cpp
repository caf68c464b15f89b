/*
 * Maps the JSON keys of a school year's check-rule catalog to struct members and reads a catalog
 * from text. Each `describe` overload returns a table that pairs keys with member pointers, and
 * the tables nest as the structs do: the one for CheckRules names members whose types have
 * overloads of their own. `parse_check_rules` therefore names only the outermost type. The tables
 * are function-local statics, built on first use and not changed here afterwards.
 */
#include "storage/check_rules.h"

namespace mireudam::storage {

// The parameter carries no data; its type alone selects the overload, so a caller can ask for a
// table without having an object of the struct.
const json::StructReader<CheckThresholds>& describe(std::type_identity<CheckThresholds>) {
  // Built once, on the first call; if several threads arrive together, C++ lets one build it while
  // the others wait. The 4 equals the number of keys chained below, and the other tables keep the
  // same match.
  static const auto reader =
      json::StructReader<CheckThresholds>("CheckThresholds", 4)
          .required("duplicateMinChars", &CheckThresholds::duplicate_min_chars)
          .required("similar", &CheckThresholds::similar)
          .required("lowIndividuality", &CheckThresholds::low_individuality)
          .required("keywordsNeeded", &CheckThresholds::keywords_needed);
  return reader;
}

// No weight may be left out, so a signal that should add no points needs an explicit 0.
const json::StructReader<AiTellWeights>& describe(std::type_identity<AiTellWeights>) {
  static const auto reader = json::StructReader<AiTellWeights>("AiTellWeights", 6)
                                 .required("adjective", &AiTellWeights::adjective)
                                 .required("cliche", &AiTellWeights::cliche)
                                 .required("competency", &AiTellWeights::competency)
                                 .required("speculation", &AiTellWeights::speculation)
                                 .required("vague", &AiTellWeights::vague)
                                 .required("uniform", &AiTellWeights::uniform);
  return reader;
}

// `competency` and `speculation` are pattern lists at this level, while the same keys inside
// `weights` are point values.
const json::StructReader<AiTellRules>& describe(std::type_identity<AiTellRules>) {
  static const auto reader =
      json::StructReader<AiTellRules>("AiTellRules", 12)
          .required("warnAt", &AiTellRules::warn_at)
          .required("weights", &AiTellRules::weights)
          .required("adjectives", &AiTellRules::adjectives)
          .required("adjectivesPer500", &AiTellRules::adjectives_per_500)
          .required("adjectiveMinChars", &AiTellRules::adjective_min_chars)
          .required("cliches", &AiTellRules::cliches)
          .required("clichesMax", &AiTellRules::cliches_max)
          .required("competency", &AiTellRules::competency)
          .required("speculation", &AiTellRules::speculation)
          .required("vagueShare", &AiTellRules::vague_share)
          .required("uniformCv", &AiTellRules::uniform_cv)
          .required("uniformMinSentences", &AiTellRules::uniform_min_sentences);
  return reader;
}

const json::StructReader<TraitLabelRules>& describe(std::type_identity<TraitLabelRules>) {
  static const auto reader = json::StructReader<TraitLabelRules>("TraitLabelRules", 2)
                                 .required("labels", &TraitLabelRules::labels)
                                 .required("endings", &TraitLabelRules::endings);
  return reader;
}

// `pastReuse` and `meanTarget` bind to doubles and the other keys to unsigned integers, so 0.5 can
// be read for those two but not for `maxPhrases`.
const json::StructReader<ReportRules>& describe(std::type_identity<ReportRules>) {
  static const auto reader = json::StructReader<ReportRules>("ReportRules", 8)
                                 .required("phraseMinChars", &ReportRules::phrase_min_chars)
                                 .required("phraseMinStudents", &ReportRules::phrase_min_students)
                                 .required("maxPhrases", &ReportRules::max_phrases)
                                 .required("maxTokens", &ReportRules::max_tokens)
                                 .required("maxTraitOrders", &ReportRules::max_trait_orders)
                                 .required("pastReuse", &ReportRules::past_reuse)
                                 .required("bottom", &ReportRules::bottom)
                                 .required("meanTarget", &ReportRules::mean_target);
  return reader;
}

const json::StructReader<CheckRules>& describe(std::type_identity<CheckRules>) {
  // The 11 counts the optional `note` together with the ten required keys.
  static const auto reader = json::StructReader<CheckRules>("CheckRules", 11)
                                 .required("schemaVersion", &CheckRules::schema_version)
                                 .required("schoolYear", &CheckRules::school_year)
                                 .optional("note", &CheckRules::note)
                                 .required("thresholds", &CheckRules::thresholds)
                                 .required("suffixes", &CheckRules::suffixes)
                                 .required("generic", &CheckRules::generic)
                                 .required("latinAllow", &CheckRules::latin_allow)
                                 .required("dateWords", &CheckRules::date_words)
                                 .required("aiTell", &CheckRules::ai_tell)
                                 .required("traitLabelOnly", &CheckRules::trait_label_only)
                                 .required("report", &CheckRules::report);
  return reader;
}

// `schemaVersion` and `schoolYear` are handed on as read; a caller that needs a certain year or
// version has to compare them itself.
json::ReadResult<CheckRules> parse_check_rules(std::string_view text) {
  return json::read_text<CheckRules>(text);
}

}  // namespace mireudam::storage
