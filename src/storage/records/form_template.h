// The form values of a scan: which pages carry a form's header (HeaderPages), the boxes the
// teacher draws for a scan (DrawnForm, a command argument) and a saved form (FormTemplate, an
// entry of forms.json and the form a kept scan result holds). Keys in written order:
//   HeaderPages   kind first ("all", "odd", "every"), then n for "every": {"kind":"every","n":2}
//   DrawnForm     nameBox, numberBox, headerPages, each optional (null allowed)
//   FormTemplate  id, name, anchors (always), nameBox, numberBox (only when set), headerPages,
//                 savedAt (always)
// Reading: keys in any order, unknown keys ignored, a repeated key refused. HeaderPages may put
// `kind` anywhere and also comes as an array (the kind, then n for "every"); DrawnForm as an
// array of up to three values; FormTemplate as an array of its seven values. The readers check
// no ranges: whether a box can be used is is_usable_box's question, asked where boxes are used.
// Plain value types; pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_read.h"
#include "storage/records/scan_fields.h"

namespace mireudam::storage {

enum class HeaderPagesKind { kAll, kOdd, kEvery };

// Pages 1, 2, 3, … (all); 1, 3, 5, … (odd); 1, 1 + n, 1 + 2n, … (every; an n of 0 counts as 1).
struct HeaderPages {
  HeaderPagesKind kind = HeaderPagesKind::kAll;
  std::uint32_t n = 0;  // kEvery only; 0 for the others
  bool operator==(const HeaderPages&) const = default;
};

struct DrawnForm {
  std::optional<RelBox> name_box;
  std::optional<RelBox> number_box;
  std::optional<HeaderPages> header_pages;
  bool operator==(const DrawnForm&) const = default;
};

struct FormTemplate {
  std::string id;
  std::string name;
  std::vector<std::string> anchors;
  std::optional<RelBox> name_box;
  std::optional<RelBox> number_box;
  HeaderPages header_pages;
  std::string saved_at;
  bool operator==(const FormTemplate&) const = default;
};

// Whether a box can serve as a name or number box: four finite values, x ≥ 0, y ≥ 0, w > 0.005,
// h > 0.003, x + w ≤ 1.0001 and y + h ≤ 1.0001, compared as 32-bit floats.
bool is_usable_box(const RelBox& box);

const json::StructReader<DrawnForm>& describe(std::type_identity<DrawnForm>);
const json::StructReader<FormTemplate>& describe(std::type_identity<FormTemplate>);

// The same members for both forms: json::to_file_text gives forms.json's entries,
// json::to_compact_text the kept result's.
nlohmann::ordered_json header_pages_json(const HeaderPages& rule);
nlohmann::ordered_json form_template_json(const FormTemplate& form);

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct Reader<storage::HeaderPages> {
  static ReadResult<void> read(Source& source, storage::HeaderPages& out);
  static std::string expected() { return "internally tagged enum HeaderPages"; }
};

}  // namespace mireudam::json
