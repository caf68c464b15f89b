// The card list `taxonomy-<year>.json`: the short lists a teacher picks from when describing a
// student in the interview (traits with a hint each, kinds of concern, roles, sources of career
// interest, competency items by competency).
//
// File format: one JSON object {schemaVersion, schoolYear, traits [{code, label, hint}],
// concernKinds [{code, label}], roles [text], careerSources [text], competencies (optional)
// [{code, group, label}]}. Every key is required except `competencies`. Texts are taken as
// written (never trimmed; a blank code reads). Unknown keys are skipped; a key given twice, a
// wrong type or text after the object makes the file unreadable. Uniqueness and blankness are
// checked only for override files, by their validation, not here.
//
// Plain value types; the reader is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.h"

namespace mireudam::storage {

struct TraitDef {
  std::string code;   // the trait's identifier
  std::string label;  // the name on the card
  std::string hint;   // what the trait looks like

  bool operator==(const TraitDef&) const = default;
};

struct CodeLabel {
  std::string code;
  std::string label;

  bool operator==(const CodeLabel&) const = default;
};

struct CompetencyDef {
  std::string code;
  std::string group;  // the competency the item belongs to
  std::string label;

  bool operator==(const CompetencyDef&) const = default;
};

struct Taxonomy {
  std::uint32_t schema_version = 0;
  std::uint32_t school_year = 0;
  std::vector<TraitDef> traits;
  std::vector<CodeLabel> concern_kinds;  // codes are a name space apart from trait codes
  std::vector<std::string> roles;
  std::vector<std::string> career_sources;
  std::optional<std::vector<CompetencyDef>> competencies;

  bool operator==(const Taxonomy&) const = default;
};

const json::StructReader<TraitDef>& describe(std::type_identity<TraitDef>);
const json::StructReader<CodeLabel>& describe(std::type_identity<CodeLabel>);
const json::StructReader<CompetencyDef>& describe(std::type_identity<CompetencyDef>);
const json::StructReader<Taxonomy>& describe(std::type_identity<Taxonomy>);

// Reads one card-list file, or gives the reading error with its position.
json::ReadResult<Taxonomy> parse_taxonomy(std::string_view text);

// The card list as the page receives it, keys in the file's order; `competencies` only when the
// list has it.
nlohmann::ordered_json taxonomy_json(const Taxonomy& taxonomy);

}  // namespace mireudam::storage
