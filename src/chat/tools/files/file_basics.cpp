/*
 * Decides whether and how a material can be edited, opens its table, and answers what a sheet edit
 * asks about header rows, columns and students. The turn's cached record supplies just the
 * material's id: file_edit_kind reads the record from the store, and open_sheet_for_edit builds on
 * that before it fetches the bytes and opens the table. The header and column helpers then work on
 * the opened table, with rows and columns counted from 1. Failures travel back as finished
 * sentences in a Result, some of them the constants defined here.
 */
#include "chat/tools/files/file_basics.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "chat/tools/tool_args.h"
#include "domain/material_workers.h"
#include "storage/material_store.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {

const std::string_view kNoOriginalVersion =
    "원본 없이 글만 남은 자료라 고칠 수 없어요. 파일을 다시 넣으면 고칠 수 있어요.";
const std::string_view kWordFile = "워드 파일이에요. edit_doc을 쓰세요.";
const std::string_view kPrefixedSheet =
    "이 엑셀 파일은 특이한 형식이라 고칠 수 없어요. 엑셀에서 다시 저장한 뒤 넣어 주세요.";
const std::string_view kFillNeedsClass =
    "학생 글을 채우려면 그 반의 파일이어야 해요. 파일을 반 폴더로 옮기거나 반 전체 대화에서 시켜 "
    "주세요.";

namespace {

constexpr std::uint32_t kHeaderRowsLooked = 10;
constexpr std::size_t kLabelChars = 30;

// from_chars reports overflow as an error and stops at the first character it cannot use, so
// 4294967296 gives none instead of a wrapped number and the end check refuses a tail as in "12a".
// Zero is refused because rows count from 1.
std::optional<std::uint32_t> positive_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0) {
    return std::nullopt;
  }
  return value;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Keeps the order of member_ids. An id the store has no student for is skipped, so the result can
// be shorter than the member list.
std::vector<storage::Student> live_members(const ToolContext& context,
                                           const storage::Class& the_class) {
  std::vector<storage::Student> out;
  for (const std::string& id : the_class.member_ids) {
    if (auto student = context.store->get_student(id)) out.push_back(std::move(*student));
  }
  return out;
}

// A folder overrules the material's own class: in a folder of another kind the answer is none even
// when class_id is set, and fill_record_students then turns to the conversation.
std::optional<std::string> folder_class_id(const storage::Material& material) {
  if (!material.folder) return material.class_id;
  if (material.folder->kind == storage::FileFolderKind::kClass) return material.folder->id;
  return std::nullopt;
}

}  // namespace

// at() throws for an index outside the turn's materials, so the caller has to resolve the file
// reference first.
Result<FileEditKind> file_edit_kind(const ToolContext& context, std::size_t index) {
  auto material =
      storage::get_material(*context.store, context.materials.at(index).labelled.material.meta.id);
  if (!material) return fail(material.error());
  FileEditKind out;
  out.material = std::move(*material);
  // This has to come before back(), which is undefined on an empty list.
  if (out.material.versions.empty()) {
    out.kind = office::EditKind{office::EditKind::Kind::ReadOnly, std::string(kNoOriginalVersion)};
    return out;
  }
  out.extension = out.material.versions.back().ext;
  out.kind = office::edit_kind(out.extension);
  return out;
}

Result<OpenedSheet> open_sheet_for_edit(const ToolContext& context, std::size_t index,
                                        std::string_view sheet_name) {
  auto kind = file_edit_kind(context, index);
  if (!kind) return fail(kind.error());
  auto original = domain::require_material_original(*context.store, kind->material.meta.id,
                                                     std::nullopt);
  // The original is fetched before the kind is looked at, so its failure is reported ahead of the
  // Word or read-only sentence.
  if (!original) return fail(original.error());
  switch (kind->kind.kind) {
    // The CSV branch does not use sheet_name.
    case office::EditKind::Kind::Csv: {
      auto table = office::OpenedTable::open_csv(original->bytes);
      if (!table) return fail(table.error());
      return OpenedSheet{std::move(kind->material), std::move(*table)};
    }
    case office::EditKind::Kind::Doc:
      return fail(std::string(kWordFile));
    case office::EditKind::Kind::ReadOnly:
      return fail(kind->kind.message);
    case office::EditKind::Kind::Sheet:
      break;
  }
  auto table =
      office::OpenedTable::open_workbook(original->bytes, text::trim_white_space(sheet_name));
  if (!table) return fail(table.error());
  // The opened table is what knows this, so an error from opening is reported first.
  if (table->prefixed()) return fail(std::string(kPrefixedSheet));
  return OpenedSheet{std::move(kind->material), std::move(*table)};
}

std::optional<std::uint32_t> header_row_number(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // Parsed JSON holds non-negative integers as unsigned; a value built in code from a signed
  // integer reaches the next branch. Both compare in 64 bits before narrowing, so 4294967297 gives
  // none and not row 1.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number == 0 || number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(number);
  }
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    if (number <= 0 || number > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
  }
  if (!value->is_string()) return std::nullopt;
  std::string_view text = text::trim_white_space(value->get_ref<const std::string&>());
  // from_chars does not accept a plus sign, so one is taken off here. "++3" still fails the digit
  // check, and a lone "+" is left empty and fails too.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  return positive_u32(text);
}

// Commas are dropped wherever they stand, so "1,234" and "1,2,3" both count as numbers, while ","
// alone becomes empty and fails. The whole text must match, so a space or a unit, as in "12점",
// makes it text; column_kind trims before it asks. The pattern is static and is compiled once.
bool is_number_text(std::string_view text) {
  static const RE2 kNumber("[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?");
  std::string without_commas;
  for (const char c : text) {
    if (c != ',') without_commas += c;
  }
  return RE2::FullMatch(without_commas, kNumber);
}

std::uint32_t count_filled_cells(const office::OpenedTable& table, std::uint32_t row) {
  std::uint32_t count = 0;
  for (std::uint32_t col = 1; col <= table.last_col(); ++col) {
    if (!text::is_blank(table.cell_text(row, col))) ++count;
  }
  return count;
}

// With a title alone in row 1, an empty row 2, five headings in row 3 and data from row 4, row 1
// is passed over because row 2 is empty, row 2 counts 0, and row 3 wins with 5. Data rows with
// five filled cells only tie and do not displace it; one with six, followed by a filled row,
// would.
std::uint32_t detect_header_row(const office::OpenedTable& table) {
  const std::uint32_t last = table.last_row();
  std::uint32_t best = 0;
  std::uint32_t header = 1;
  for (std::uint32_t row = 1; row <= std::min(last, kHeaderRowsLooked); ++row) {
    const std::uint32_t count = count_filled_cells(table, row);
    if (count <= best) continue;
    // best stays as it was, so a row refused here does not raise the bar for the rows below it.
    if (row != last && count_filled_cells(table, row + 1) == 0) continue;
    header = row;
    best = count;
  }
  return header;
}

std::string column_kind(const office::OpenedTable& table, std::uint32_t header_row,
                        std::uint32_t col) {
  bool numbers = false;
  bool texts = false;
  // A given header_row can be as large as 4294967295. Adding one then wraps to 0, and the second
  // condition ends the loop before row 0 is read.
  for (std::uint32_t row = header_row + 1; row <= table.last_row() && row > header_row; ++row) {
    const std::string cell = table.cell_text(row, col);
    const std::string_view trimmed = text::trim_white_space(cell);
    if (trimmed.empty()) continue;
    if (is_number_text(trimmed)) {
      numbers = true;
    } else {
      texts = true;
    }
  }
  if (numbers && texts) return "mixed";
  if (numbers) return "number";
  if (texts) return "text";
  return "empty";
}

Result<FillStudents> fill_record_students(const ToolContext& context,
                                          const storage::Material& material) {
  // The file's class comes before the conversation's. When the store does not have that class, the
  // search goes on to the conversation instead of failing.
  if (const auto class_id = folder_class_id(material)) {
    if (const auto the_class = context.store->get_class(*class_id)) {
      const bool subject = the_class->kind == storage::ClassKind::kSubject;
      return FillStudents{live_members(context, *the_class), subject,
                          subject ? the_class : std::nullopt};
    }
  }
  if (const auto* student = std::get_if<StudentToolTarget>(&context.target)) {
    std::optional<storage::Class> the_class = student->chat_class;
    if (!the_class) {
      const std::vector<storage::Class> classes =
          context.store->classes_of_student(student->student.meta.id);
      for (const storage::Class& candidate : classes) {
        if (candidate.kind == storage::ClassKind::kHomeroom) {
          the_class = candidate;
          break;
        }
      }
      if (!the_class && !classes.empty()) the_class = classes.front();
    }
    // Here a chat class marks the students as a subject's by being present. A class found through
    // the student's memberships only supplies the roster and leaves subject false. A student
    // without a class gives an empty list, not an error.
    FillStudents out;
    out.subject = student->chat_class.has_value();
    out.subject_class = student->chat_class;
    if (the_class) out.students = live_members(context, *the_class);
    return out;
  }
  if (const auto* room = std::get_if<RoomToolTarget>(&context.target)) {
    const bool subject = room->the_class.kind == storage::ClassKind::kSubject;
    return FillStudents{room->roster, subject,
                        subject ? std::optional<storage::Class>(room->the_class) : std::nullopt};
  }
  return fail(std::string(kFillNeedsClass));
}

std::vector<std::string> fill_section_keys(bool subject) {
  if (subject) return {"subject_detail"};
  return {"behavior", "autonomy", "career", "club"};
}

std::string edit_label(ToolContext& context, const nlohmann::json& arguments,
                       std::string_view fallback) {
  const std::string label = tool_arg_text(context, tool_arg_value(arguments, "label"));
  const std::string_view trimmed = text::trim_white_space(label);
  // Trimming comes before the cut, so outer blanks do not use up the 30 characters. The fallback
  // is cut to the same length.
  return std::string(text::truncate_chars(trimmed.empty() ? fallback : trimmed, kLabelChars));
}

}  // namespace mireudam::chat::tools
