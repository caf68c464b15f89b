/*
 * Makes JSON text for material records, starting from one set of required keys and changing it a
 * little for each case. Most cases either swap a piece of that set through replaced() or append
 * keys through with_required(). The results are only the record's own keys; material_file() puts
 * the metadata and the braces around them.
 */
#include "support/material_record_cases.h"

namespace mireudam::testing {
namespace {

// `from` must occur in the required keys exactly as written there, spacing included; otherwise
// find() gives npos and replace() throws std::out_of_range.
std::string replaced(std::string_view from, std::string_view to) {
  std::string text(kMaterialRequiredKeys);
  return text.replace(text.find(from), from.size(), to);
}

// `extra` brings its own leading comma.
std::string with_required(std::string_view extra) {
  return std::string(kMaterialRequiredKeys) + std::string(extra);
}

}  // namespace

const std::string_view kMaterialRequiredKeys =
    R"("classId":"","name":"a.pdf","kind":"pdf","size":3,"pages":1,"status":"ok","textLength":0)";

// The metadata ends with a comma, so `own` must be non-empty and start with a key, not a comma.
std::string material_file(std::string_view id, std::string_view own) {
  return R"({"id":")" + std::string(id) +
         R"(","createdAt":"2025-03-01T00:00:00.000Z","updatedAt":"2025-03-01T00:00:00.000Z","rev":1,"updatedBy":"dev-1",)" +
         std::string(own) + "}";
}

std::vector<MaterialFileCase> refused_material_files() {
  // 4294967296 is one more than an unsigned 32-bit number can hold. 1.0 and 1e3 are whole in value
  // but not written as plain integers. The two cases that drop a key take one neighbouring comma
  // along, so the text stays valid JSON and the absent key is the only fault.
  return {
      {"kind xlsx", replaced(R"("kind":"pdf")", R"("kind":"xlsx")")},
      {"kind PDF", replaced(R"("kind":"pdf")", R"("kind":"PDF")")},
      {"pages -1", replaced(R"("pages":1)", R"("pages":-1)")},
      {"pages 2^32", replaced(R"("pages":1)", R"("pages":4294967296)")},
      {"pages 1.0", replaced(R"("pages":1)", R"("pages":1.0)")},
      {"pages 1e3", replaced(R"("pages":1)", R"("pages":1e3)")},
      {"size as text", replaced(R"("size":3)", R"("size":"12")")},
      {"versions null", with_required(R"(,"versions":null)")},
      {"name null", replaced(R"("name":"a.pdf")", R"("name":null)")},
      {"textLength null", replaced(R"("textLength":0)", R"("textLength":null)")},
      {"name twice", with_required(R"(,"name":"b.pdf")")},
      {"folder as text", with_required(R"(,"folder":"shared")")},
      {"class folder without its id", with_required(R"(,"folder":{"kind":"class"})")},
      {"folder without kind", with_required(R"(,"folder":{"classId":"C1"})")},
      {"assign all",
       with_required(R"(,"scanState":{"assign":{"kind":"all"},"step":"running","startedAt":"t"})")},
      {"box null",
       with_required(
           R"(,"batch":{"pages":[{"n":1,"painted":0,"marks":[{"x":null,"y":0,"w":0,"h":0}]}],"confirmedAt":"t"})")},
      {"no classId", replaced(R"("classId":"",)", "")},
      {"no textLength", replaced(R"(,"textLength":0)", "")},
  };
}

}  // namespace mireudam::testing
