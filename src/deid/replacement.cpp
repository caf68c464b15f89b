/*
 * Converts replacement rows and mappings to JSON and back. Reading is declared once per type in a
 * StructReader, and the two entry points hand their input to the json reader. Writing is layered:
 * mapping_json calls mapping_entry_json for each row, which extends the object of
 * replacement_json, so the four shared keys and their order are set in one place.
 */
#include "deid/replacement.h"

#include <nlohmann/json.hpp>

namespace mireudam::deid {

std::string_view replacement_kind_text(ReplacementKind kind) { return json::enum_name(kind); }

std::optional<ReplacementKind> read_replacement_kind(std::string_view text) {
  // Exact, case-sensitive comparison, so an empty or differently cased text gives none.
  for (const auto& [kind, name] : json::EnumNames<ReplacementKind>::kNames) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

const json::StructReader<Replacement>& describe(std::type_identity<Replacement>) {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. "contexts" is defaulted because rows are written without it when it is empty.
  static const auto reader = json::StructReader<Replacement>("Replacement")
                                 .required("kind", &Replacement::kind)
                                 .required("original", &Replacement::original)
                                 .required("placeholder", &Replacement::placeholder)
                                 .required("count", &Replacement::count)
                                 .defaulted("contexts", &Replacement::contexts)
                                 .short_arrays();
  return reader;
}

const json::StructReader<Mapping>& describe(std::type_identity<Mapping>) {
  static const auto reader =
      json::StructReader<Mapping>("Mapping").required("entries", &Mapping::entries);
  return reader;
}

json::ReadResult<std::vector<Replacement>> read_replacements(const nlohmann::json& value) {
  return json::read_value<std::vector<Replacement>>(value);
}

json::ReadResult<Mapping> parse_deid_mapping(std::string_view text) {
  return json::read_text<Mapping>(text);
}

nlohmann::ordered_json replacement_json(const Replacement& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["kind"] = replacement_kind_text(row.kind);
  object["original"] = row.original;
  object["placeholder"] = row.placeholder;
  object["count"] = row.count;
  return object;
}

nlohmann::ordered_json mapping_entry_json(const Replacement& row) {
  nlohmann::ordered_json object = replacement_json(row);
  if (!row.contexts.empty()) object["contexts"] = row.contexts;
  return object;
}

nlohmann::ordered_json mapping_json(const Mapping& mapping) {
  // Made an array explicitly: a mapping without rows must still write "entries": [], as a default
  // value would be null.
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const Replacement& row : mapping.entries) entries.push_back(mapping_entry_json(row));
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["entries"] = std::move(entries);
  return object;
}

}  // namespace mireudam::deid
