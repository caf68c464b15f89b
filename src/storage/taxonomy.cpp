#include "storage/taxonomy.h"

namespace mireudam::storage {

const json::StructReader<TraitDef>& describe(std::type_identity<TraitDef>) {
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

}  // namespace mireudam::storage
