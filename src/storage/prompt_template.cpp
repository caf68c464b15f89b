/*
 * Reads prompt templates from JSON and writes their skeletons back as JSON. The two describe
 * overloads hold the field lists for the reader; their std::type_identity parameter carries no
 * data and only selects the overload. Writing does not use those lists but builds the array by
 * hand.
 */
#include "storage/prompt_template.h"

#include <nlohmann/json.hpp>

#include "json/json_write.h"

namespace mireudam::storage {

const json::StructReader<SkeletonDef>& describe(std::type_identity<SkeletonDef>) {
  static const auto reader = json::StructReader<SkeletonDef>("SkeletonDef", 2)
                                 .required("id", &SkeletonDef::id)
                                 .required("order", &SkeletonDef::order);
  return reader;
}

// The fields stand in the order of Template's members, which is also the order of the array form,
// so a new field has to keep both in step. The static reader is built once, on the first call, and
// C++ makes that initialisation thread-safe.
const json::StructReader<Template>& describe(std::type_identity<Template>) {
  static const auto reader = json::StructReader<Template>("Template", 12)
                                 .required("id", &Template::id)
                                 .required("label", &Template::label)
                                 .required("kind", &Template::kind)
                                 .required("requiredScope", &Template::required_scope)
                                 .required("sectionKeys", &Template::section_keys)
                                 .required("format", &Template::format)
                                 .required("version", &Template::version)
                                 .optional("stage", &Template::stage)
                                 .optional("skeletons", &Template::skeletons)
                                 .optional("system", &Template::system)
                                 .required("body", &Template::body)
                                 .optional("note", &Template::note);
  return reader;
}

json::ReadResult<Template> read_template_file(std::string_view text) {
  return json::read_text<Template>(text);
}

std::string write_skeleton_def(const std::vector<SkeletonDef>& skeletons) {
  // Starting from an explicit array makes an empty list come out as "[]" and not "null".
  auto list = nlohmann::ordered_json::array();
  for (const auto& skeleton : skeletons) {
    nlohmann::ordered_json item;
    // ordered_json keeps keys in the order they are assigned, so these two lines fix the order in
    // the output.
    item["id"] = skeleton.id;
    item["order"] = skeleton.order;
    list.push_back(std::move(item));
  }
  return json::to_compact_text(list);
}

}  // namespace mireudam::storage
