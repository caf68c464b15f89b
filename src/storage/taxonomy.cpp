/*
 * Turns card-list JSON into Taxonomy values and back. Reading is driven by tables: each describe
 * overload ties JSON keys to struct members, and parse_taxonomy hands the text to the generic
 * reader for Taxonomy. Writing is done by hand in taxonomy_json, so a key added to a reader must
 * be added there as well or it is lost on the way out.
 */
#include "storage/taxonomy.h"

#include <nlohmann/json.hpp>

namespace mireudam::storage {

const json::StructReader<TraitDef>& describe(std::type_identity<TraitDef>) {
  // Built on the first call and shared afterwards; the language makes this initialization happen
  // once even when threads race. The parameter is only a tag that selects the overload by type.
  static const auto reader = json::StructReader<TraitDef>("TraitDef", 3)
                                 .required("code", &TraitDef::code)
                                 .required("label", &TraitDef::label)
                                 .required("hint", &TraitDef::hint);
  return reader;
}

const json::StructReader<CodeLabel>& describe(std::type_identity<CodeLabel>) {
  static const auto reader = json::StructReader<CodeLabel>("CodeLabel", 2)
                                 .required("code", &CodeLabel::code)
                                 .required("label", &CodeLabel::label);
  return reader;
}

const json::StructReader<CompetencyDef>& describe(std::type_identity<CompetencyDef>) {
  static const auto reader = json::StructReader<CompetencyDef>("CompetencyDef", 3)
                                 .required("code", &CompetencyDef::code)
                                 .required("group", &CompetencyDef::group)
                                 .required("label", &CompetencyDef::label);
  return reader;
}

const json::StructReader<Taxonomy>& describe(std::type_identity<Taxonomy>) {
  // The number given beside the name equals the count of keys declared below, the optional one
  // included: six required and one optional make 7.
  static const auto reader = json::StructReader<Taxonomy>("Taxonomy", 7)
                                 .required("schemaVersion", &Taxonomy::schema_version)
                                 .required("schoolYear", &Taxonomy::school_year)
                                 .required("traits", &Taxonomy::traits)
                                 .required("concernKinds", &Taxonomy::concern_kinds)
                                 .required("roles", &Taxonomy::roles)
                                 .required("careerSources", &Taxonomy::career_sources)
                                 .optional("competencies", &Taxonomy::competencies);
  return reader;
}

json::ReadResult<Taxonomy> parse_taxonomy(std::string_view text) {
  return json::read_text<Taxonomy>(text);
}

nlohmann::ordered_json taxonomy_json(const Taxonomy& taxonomy) {
  // An ordered object keeps keys as they are inserted, so the order of the assignments below is
  // the order in the output.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = taxonomy.schema_version;
  out["schoolYear"] = taxonomy.school_year;
  // Starting from array() makes an empty list come out as []; a default-constructed value would
  // come out as null.
  nlohmann::ordered_json traits = nlohmann::ordered_json::array();
  for (const TraitDef& trait : taxonomy.traits) {
    traits.push_back({{"code", trait.code}, {"label", trait.label}, {"hint", trait.hint}});
  }
  out["traits"] = std::move(traits);
  nlohmann::ordered_json concern_kinds = nlohmann::ordered_json::array();
  for (const CodeLabel& kind : taxonomy.concern_kinds) {
    // Each inner pair starts with a string, so the braces build an object, {"code": ..., "label":
    // ...}, and not an array of arrays.
    concern_kinds.push_back({{"code", kind.code}, {"label", kind.label}});
  }
  out["concernKinds"] = std::move(concern_kinds);
  out["roles"] = taxonomy.roles;
  out["careerSources"] = taxonomy.career_sources;
  // Absent and empty stay distinct: without a value the key is left out, while an empty list is
  // written as [].
  if (taxonomy.competencies) {
    nlohmann::ordered_json competencies = nlohmann::ordered_json::array();
    for (const CompetencyDef& item : *taxonomy.competencies) {
      competencies.push_back({{"code", item.code}, {"group", item.group}, {"label", item.label}});
    }
    out["competencies"] = std::move(competencies);
  }
  return out;
}

}  // namespace mireudam::storage
