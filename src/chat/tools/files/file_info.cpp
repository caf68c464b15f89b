/*
 * Describes a file of the turn so that the AI can plan an edit, without changing the file.
 * file_info resolves the reference and branches on the edit kind: Word files go to word_info,
 * workbooks and CSV tables to sheet_info, and a read-only file is answered on the spot with the
 * reason. Both helpers add their step to the context only after the file has been opened.
 */
#include "chat/tools/files/file_info.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "chat/tools/files/file_basics.h"
#include "chat/tools/files/sheet_pieces.h"
#include "chat/tools/read_tools.h"
#include "chat/tools/text_page.h"
#include "chat/tools/tool_args.h"
#include "chat/tools/tool_materials.h"
#include "domain/material_workers.h"
#include "office/docx/docx_document.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

constexpr std::size_t kFirstParagraphs = 12;
constexpr std::size_t kSampleRows = 5;
constexpr std::size_t kSampleChars = 60;

ToolAnswer word_info(ToolContext& context, const storage::Material& material) {
  auto original = domain::require_material_original(*context.store, material.meta.id, std::nullopt);
  if (!original) return ToolAnswer::error(original.error());
  auto document = office::read_docx(original->bytes);
  if (!document) return ToolAnswer::error(document.error());
  const std::vector<std::string> paragraphs = paragraph_texts(*document);
  context.steps.push_back("파일 살펴봄: " + material.name);
  return ToolAnswer::of_json({{"editable", true},
                              {"first", preview_texts(paragraphs, kFirstParagraphs)},
                              {"kind", "doc"},
                              {"paragraphs", paragraphs.size()}});
}

// Blank rows are skipped without using up the five samples. With the header in row 3 and row 5
// blank, the samples start with rows 4 and 6, and each carries its own row number so that an edit
// can point at it.
json sample_rows(const office::OpenedTable& table, std::uint32_t header_row) {
  json samples = json::array();
  // The first condition stops the loop when header_row is 4294967295 and the sum wraps to 0.
  for (std::uint32_t row = header_row + 1;
       row > header_row && row <= table.last_row() && samples.size() < kSampleRows; ++row) {
    if (!row_has_values(table, row)) continue;
    json sample = json::object();
    for (std::uint32_t col = 1; col <= table.last_col(); ++col) {
      const std::string cell = table.cell_text(row, col);
      // Only an empty cell is left out; one holding just spaces is still shown, although it would
      // not make the row count as filled.
      if (cell.empty()) continue;
      sample[office::column_name(col)] = std::string(text::truncate_chars(cell, kSampleChars));
    }
    sample["row"] = row;
    samples.push_back(std::move(sample));
  }
  return samples;
}

ToolAnswer sheet_info(ToolContext& context, std::size_t index, const json& arguments) {
  const std::string sheet = tool_arg_text(context, tool_arg_value(arguments, "sheet"));
  auto opened = open_sheet_for_edit(context, index, sheet);
  if (!opened) return ToolAnswer::error(opened.error());
  const office::OpenedTable& table = opened->table;
  const std::optional<std::uint32_t> given =
      header_row_number(tool_arg_value(arguments, "header_row"));
  // A header_row argument that cannot be read counts as not given and the row is detected. A
  // readable one is taken as it is, even past the last row; the samples are then empty.
  const std::uint32_t header_row = given ? *given : detect_header_row(table);
  json columns = json::array();
  for (std::uint32_t col = 1; col <= table.last_col(); ++col) {
    column_shapes_json(table, header_row, col, columns);
  }
  context.steps.push_back("파일 살펴봄: " + opened->material.name);
  json sections = json::array();
  // Having no class to fill from is no error here: record_sections stays empty and the rest of the
  // description is still given.
  if (const auto students = fill_record_students(context, opened->material)) {
    sections = fill_section_keys(students->subject);
  }
  const std::uint32_t last = table.last_row();
  // data_rows is the distance to the last row, blank rows included: last row 20 and header row 3
  // give 17. The comparison keeps the unsigned subtraction from wrapping when the header row lies
  // past the end.
  return ToolAnswer::of_json({{"columns", std::move(columns)},
                              {"data_rows", last > header_row ? last - header_row : 0},
                              {"editable", true},
                              {"header_row", header_row},
                              {"kind", table.is_csv() ? "csv" : "sheet"},
                              {"record_sections", std::move(sections)},
                              {"samples", sample_rows(table, header_row)},
                              {"sheets", table.sheet_names()}});
}

}  // namespace

ToolAnswer file_info(ToolContext& context, const json& arguments) {
  const auto index = resolve_file_ref(context.materials, tool_arg_value(arguments, "file"));
  if (!index) return ToolAnswer::error(std::string(kNoSuchFile));
  auto kind = file_edit_kind(context, *index);
  if (!kind) return ToolAnswer::error(kind.error());
  switch (kind->kind.kind) {
    case office::EditKind::Kind::Doc:
      return word_info(context, kind->material);
    case office::EditKind::Kind::ReadOnly:
      // Being read-only is a normal answer, not an error. A material without versions has no
      // extension and is called "text".
      return ToolAnswer::of_json({{"editable", false},
                                  {"kind", kind->extension.empty() ? "text" : kind->extension},
                                  {"why", kind->kind.message}});
    case office::EditKind::Kind::Sheet:
    case office::EditKind::Kind::Csv:
      break;
  }
  // sheet_info takes the index and not the record, because opening the table reads the material
  // from the store once more.
  return sheet_info(context, *index, arguments);
}

}  // namespace mireudam::chat::tools
