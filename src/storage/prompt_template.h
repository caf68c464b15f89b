// An AI prompt template file: a JSON object naming the template, the record sections it serves,
// the least AI assistance scope it needs, the kind of work, the form of the answer, the pipeline
// stage, the drafting skeletons a draft template offers, and two template texts (an optional
// system prompt and the body). Keys in any order; keys this format does not own are passed over;
// the array form lists the twelve values in the order of `Template`'s members.
//
// The built-in templates and the teacher's own template files are read by the same reader. Plain
// values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "storage/settings_enums.h"
#include "storage/template_enums.h"
#include "json/json_read.h"

namespace mireudam::storage {

// One drafting skeleton: the steps a draft follows, in order. "A", "B", "C" in the built-ins.
struct SkeletonDef {
  std::string id;
  std::vector<std::string> order;

  bool operator==(const SkeletonDef&) const = default;
};

struct Template {
  std::string id;     // the lookup key ("autonomy.draft", "draft_from_notes")
  std::string label;  // the name the teacher sees
  TemplateKind kind = TemplateKind::kPolish;
  storage::AiScope required_scope = storage::AiScope::kOff;  // the least scope under which it may run
  std::vector<std::string> section_keys;             // empty: every section
  TemplateFormat format = TemplateFormat::kText;
  std::uint32_t version = 0;
  std::optional<AiStage> stage;
  std::optional<std::vector<SkeletonDef>> skeletons;  // none differs from an empty list
  std::optional<std::string> system;                  // template source
  std::string body;                                   // template source
  std::optional<std::string> note;

  bool operator==(const Template&) const = default;
};

const json::StructReader<SkeletonDef>& describe(std::type_identity<SkeletonDef>);
const json::StructReader<Template>& describe(std::type_identity<Template>);

// One whole template file (a leading byte-order mark is dropped, white space around the object
// allowed). Fails with the reader's error and its line and column on invalid JSON, a missing
// required key, a duplicate key, a wrong type (a null `sectionKeys` among them), an enumeration
// text outside its list (a stage name as `kind`), a `version` that is not a whole number in
// 0 … 4294967295, a skeleton without `id` or `order`, and anything but white space after the
// object. The caller logs the failure and goes on without the file.
json::ReadResult<Template> read_template_file(std::string_view text);

// The skeletons as one compact JSON array, `[{"id":"A","order":["…","…"]}]`: keys `id`, `order`
// in that order, no white space. For the page's template list and the draft plan.
std::string write_skeleton_def(const std::vector<SkeletonDef>& skeletons);

}  // namespace mireudam::storage
