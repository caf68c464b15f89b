// What the agent's file tools share: the edit kind of a material of the turn (read again from
// the store), a spreadsheet opened for the tools, the header row given or found, filled-cell
// counts and column kinds, the students an edit may fill in, and the version label.
// Thread rule: the agent run's task; store reads take the store's lock per lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/tools/tool_context.h"
#include "office/table/edit_kind.h"
#include "office/table/opened_table.h"
#include "storage/records/material_record.h"
#include "storage/records/student_record.h"
#include "util/result.h"

namespace mireudam::chat::tools {

// "원본 없이 글만 남은 자료라 고칠 수 없어요. 파일을 다시 넣으면 고칠 수 있어요."
extern const std::string_view kNoOriginalVersion;
// "워드 파일이에요. edit_doc을 쓰세요."
extern const std::string_view kWordFile;
// "이 엑셀 파일은 특이한 형식이라 고칠 수 없어요. 엑셀에서 다시 저장한 뒤 넣어 주세요."
extern const std::string_view kPrefixedSheet;
// "학생 글을 채우려면 그 반의 파일이어야 해요. 파일을 반 폴더로 옮기거나 반 전체 대화에서 시켜
// 주세요."
extern const std::string_view kFillNeedsClass;

struct FileEditKind {
  storage::Material material;  // as the store holds it now
  std::string extension;       // of the latest version; empty without one
  office::EditKind kind;
};

// The material at `index` of the turn read again from the store and its edit kind by the
// extension of its latest version (read-only with kNoOriginalVersion when it has none); the
// store's sentence when it is gone.
Result<FileEditKind> file_edit_kind(const ToolContext& context, std::size_t index);

struct OpenedSheet {
  storage::Material material;
  office::OpenedTable table;
};

// The spreadsheet of the material: a CSV table, or the workbook's sheet named `sheet_name`
// (trimmed; blank: the first). Fails with the sentences of file_edit_kind, of the stored
// original and of the readers, kWordFile, a read-only kind's sentence or kPrefixedSheet.
Result<OpenedSheet> open_sheet_for_edit(const ToolContext& context, std::size_t index,
                                        std::string_view sheet_name);

// A positive JSON integer written without fraction or exponent, or a text that after trimming
// is decimal digits with an optional leading "+"; above 0 and within 32 bits. Else none.
std::optional<std::uint32_t> header_row_number(const nlohmann::json* value);

// The cells of the row, columns 1 to the last, whose trimmed text is not empty.
std::uint32_t count_filled_cells(const office::OpenedTable& table, std::uint32_t row);

// The header row found: among rows 1 to the smaller of the last row and 10, the first with a
// count of filled cells above every earlier one that is the last row or is followed by a row
// with a filled cell; 1 when none is (or the table is empty).
std::uint32_t detect_header_row(const office::OpenedTable& table);

// Whether the text with every "," removed is a floating-point number: an optional sign, digits
// with an optional fraction (or a fraction alone), an optional exponent.
bool is_number_text(std::string_view text);

// "number", "mixed", "empty" or "text", from the column's non-blank cells below the header row.
std::string column_kind(const office::OpenedTable& table, std::uint32_t header_row,
                        std::uint32_t col);

struct FillStudents {
  std::vector<storage::Student> students;
  bool subject = false;  // the students come from a subject class
  // With `subject`: that class, whose drafts are the ones filled in.
  std::optional<storage::Class> subject_class;
};

// The students an edit of the material may fill in: the live members of the class of its class
// folder (of its own class when it has no folder), else those of the conversation's class (a
// student's chat class or first homeroom or first class, a room's roster); kFillNeedsClass in a
// general conversation.
Result<FillStudents> fill_record_students(const ToolContext& context,
                                          const storage::Material& material);

// The record sections an edit may fill: "subject_detail" for a subject class's students, else
// "behavior", "autonomy", "career", "club".
std::vector<std::string> fill_section_keys(bool subject);

// The `label` argument with the names put back and trimmed, else `fallback`; 30 characters.
std::string edit_label(ToolContext& context, const nlohmann::json& arguments,
                       std::string_view fallback);

}  // namespace mireudam::chat::tools
