/*
 * Runs a list of edit actions over a workbook sheet or CSV table held in memory and stores the
 * result as the next version of its material. The entry function opens the table, settles the
 * header row and sends each action through a table of names to its handler. Handlers share one
 * call state, where they count changes, collect rows and students left out, and propose a label.
 * Each action sees the table as the earlier ones left it, so a column added by one can be found by
 * its header in the next. The first error ends the call with nothing stored.
 */
#include "chat/tools/files/edit_sheet.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "chat/context/internal/peer_drafts.h"
#include "chat/tools/files/file_basics.h"
#include "chat/tools/files/file_versions.h"
#include "chat/tools/files/sheet_pieces.h"
#include "chat/tools/read_tools.h"
#include "chat/tools/tool_args.h"
#include "chat/tools/tool_materials.h"
#include "deid/arg_text.h"
#include "lint/neis_length.h"
#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// Also passed to has_non_fill_record_action, so the label is judged over the same actions that are
// run.
constexpr std::size_t kActionsRun = 20;
constexpr std::size_t kEchoedChars = 20;
constexpr std::size_t kLabelChars = 30;

// What one call keeps while its actions run over the table in memory.
struct SheetCall {
  ToolContext& context;
  const storage::Material& material;
  office::OpenedTable& table;
  // Counted from 1; the rows after it are the data rows.
  std::uint32_t header_row = 1;
  // `set` and `mark_blanks` count cells, while `add_column`, `sort` and `byte_count` add 1 for the
  // whole action. Filled records are counted apart in `filled`, and a version is made when either
  // is above zero.
  std::uint32_t changes = 0;
  std::uint32_t filled = 0;
  // Row numbers that fill_record left alone because the name did not lead to exactly one student
  // or the target cell is flagged.
  json not_found_rows = json::array();
  // Students who were matched to a row but have no draft text for the section.
  json no_text = json::array();
  // The proposal of the first action that has one; `set` and `add_column` propose none.
  std::optional<std::string> default_label;
  bool wrote_personal = false;  // record texts or students' names went into the file
};

using SheetAction = Result<void> (*)(SheetCall& call, const json& action,
                                     const std::string& column);

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// 1 to 3 ASCII letters in either case as a column number (A = 1, ZZZ = 18278).
std::optional<std::uint32_t> letters_column(std::string_view text) {
  // Three letters at most also keep the number far below the 32-bit limit.
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::uint32_t col = 0;
  for (const char c : text) {
    if (!is_ascii_letter(c)) return std::nullopt;
    const char upper = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
    // Base 26 with digits 1 to 26 and no zero: "AB" gives 1 * 26 + 2 = 28.
    col = col * 26 + static_cast<std::uint32_t>(upper - 'A' + 1);
  }
  return col;
}

// Decimal digits with an optional leading "+", within 32 bits.
std::optional<std::uint32_t> whole_number(std::string_view text) {
  // std::from_chars accepts no leading plus, so it is removed here; "+" alone then fails as empty.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  // Only digits are left at this point, so an error means a value above 4294967295.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Both numbers count from 1; zero never comes out of cell_ref.
struct CellRef {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
};

// An A1 reference: trimmed, every "$" removed, 1 to 3 letters, then a row of at least 1.
std::optional<CellRef> cell_ref(std::string_view text) {
  // "$B$3" becomes "B3", which gives row 3 and column 2.
  std::string plain;
  for (const char c : text::trim_white_space(text)) {
    if (c != '$') plain += c;
  }
  std::size_t letters = 0;
  while (letters < plain.size() && is_ascii_letter(plain[letters])) ++letters;
  // The split falls at the first character that is not a letter. "ABCD1" fails for its four
  // letters, and "B" fails because no digits are left for the row.
  const auto col = letters_column(std::string_view(plain).substr(0, letters));
  const auto row = whole_number(std::string_view(plain).substr(letters));
  if (!col || !row || *row == 0) return std::nullopt;
  return CellRef{*row, *col};
}

std::string arg_text(SheetCall& call, const json& action, std::string_view key) {
  return tool_arg_text(call.context, tool_arg_value(action, key));
}

// The first label wins: a sort followed by mark_blanks keeps "정렬".
void set_default_label(SheetCall& call, std::string label) {
  if (!call.default_label) call.default_label = std::move(label);
}

std::uint32_t last_data_row(const SheetCall& call) { return call.table.last_row(); }

// A text that reads as a number and has no leading zero ("007"), except before a point ("0.5").
bool is_number_value(std::string_view trimmed, const std::string& without_commas) {
  if (!is_number_text(trimmed)) return false;
  // A lone "0" has size 1 and stays a number. "007" is kept as text so that its zeros survive,
  // while "0.5" passes through the exception for "0.".
  const bool leading_zero = without_commas.size() > 1 && without_commas[0] == '0';
  return !leading_zero || without_commas.rfind("0.", 0) == 0;
}

Result<void> set_action(SheetCall& call, const json& action, const std::string&) {
  const std::string cell = deid::arg_as_text(tool_arg_value(action, "cell"));
  const auto ref = cell_ref(cell);
  if (!ref) return fail("cell은 B3 같은 칸 이름이어야 해요.");
  // A flagged cell holds a formula, and writing a value would destroy it. This is an error, so it
  // ends the whole call and not just this action.
  if (call.table.cell_flag(ref->row, ref->col)) return fail(cell + "은 수식이라 바꾸지 않았어요.");
  const std::string value = arg_text(call, action, "value");
  const std::string_view trimmed = text::trim_white_space(value);
  std::string without_commas;
  for (const char c : trimmed) {
    if (c != ',') without_commas += c;
  }
  const bool number = is_number_value(trimmed, without_commas);
  // In a workbook "1,200" is stored as the number 1200; a CSV keeps the commas as given. A value
  // that is not a number is written untrimmed.
  const std::string& written = number && !call.table.is_csv() ? without_commas : value;
  call.table.set_cell(ref->row, ref->col, written, number);
  call.wrote_personal = call.wrote_personal || holds_student_name(call.context, value);
  ++call.changes;
  return {};
}

Result<void> add_column_action(SheetCall& call, const json& action, const std::string&) {
  const std::string header = arg_text(call, action, "header");
  if (text::is_blank(header)) return fail("header가 비었습니다.");
  append_header_column(call.table, call.header_row, header);
  call.wrote_personal = call.wrote_personal || holds_student_name(call.context, header);
  ++call.changes;
  return {};
}

Result<void> sort_action(SheetCall& call, const json& action, const std::string& column) {
  const auto col = find_column(call.table, call.header_row, column);
  if (!col) return fail("정렬할 열을 찾지 못했어요.");
  const json* desc = tool_arg_value(action, "desc");
  // Only a JSON true sorts downwards; a missing value or the text "true" sorts upwards.
  const bool descending = desc != nullptr && desc->is_boolean() && desc->get<bool>();
  const std::uint32_t last = last_data_row(call);
  std::vector<std::string> keys;
  keys.reserve(last);
  // The keys are copied before any row moves, since the sort looks them up by the old row numbers.
  // They start at row 1, header included, to stay aligned with those numbers.
  for (std::uint32_t row = 1; row <= last; ++row) keys.push_back(call.table.cell_text(row, *col));
  // At least two data rows are needed: with the header in row 1 and the last row 2 there is
  // nothing to order, and no change is counted. The 64-bit sum keeps a very large header row from
  // wrapping to 0.
  if (std::uint64_t{call.header_row} + 1 < last) {
    auto sorted = call.table.sort_rows(
        call.header_row + 1, last, [&keys](std::uint32_t row) { return row_key_at(keys, row); },
        descending);
    if (!sorted) return fail(sorted.error());
    ++call.changes;
  }
  set_default_label(call, "정렬");
  return {};
}

Result<void> mark_blanks_action(SheetCall& call, const json& action, const std::string& column) {
  const auto col = find_column(call.table, call.header_row, column);
  if (!col) return fail("열을 찾지 못했어요.");
  std::string mark = arg_text(call, action, "text");
  if (text::is_blank(mark)) mark = "확인 필요";
  const std::uint32_t last = last_data_row(call);
  // The 64-bit counter can pass the largest 32-bit row, so neither the start nor the end of the
  // loop wraps around.
  for (std::uint64_t row = std::uint64_t{call.header_row} + 1; row <= last; ++row) {
    const auto r = static_cast<std::uint32_t>(row);
    bool other_value = false;
    for (std::uint32_t c = 1; c <= call.table.last_col() && !other_value; ++c) {
      // Only a row with a value in some other column is a real record; fully empty rows between or
      // below the data get no mark.
      other_value = c != *col && !text::is_blank(call.table.cell_text(r, c));
    }
    // The flag is checked as well, because a formula cell can show blank text and must not be
    // overwritten.
    if (!other_value || !text::is_blank(call.table.cell_text(r, *col)) ||
        call.table.cell_flag(r, *col)) {
      continue;
    }
    call.table.set_cell(r, *col, mark, false);
    call.wrote_personal = call.wrote_personal || holds_student_name(call.context, mark);
    ++call.changes;
  }
  set_default_label(call, "빈칸 표시");
  return {};
}

Result<void> byte_count_action(SheetCall& call, const json& action, const std::string& column) {
  const auto col = find_column(call.table, call.header_row, column);
  if (!col) return fail("바이트를 셀 열을 찾지 못했어요.");
  std::string header(text::trim_white_space(arg_text(call, action, "header")));
  if (header.empty()) {
    // Without a given header the new one is built from the source column's, so "내용" gives "내용
    // 바이트".
    header = std::string(text::trim_white_space(call.table.cell_text(call.header_row, *col))) +
             " 바이트";
  }
  // The result column goes after the last one, so the source column keeps its number.
  const std::uint32_t result = append_header_column(call.table, call.header_row, header);
  call.wrote_personal = call.wrote_personal || holds_student_name(call.context, header);
  const std::uint32_t last = last_data_row(call);
  for (std::uint64_t row = std::uint64_t{call.header_row} + 1; row <= last; ++row) {
    const auto r = static_cast<std::uint32_t>(row);
    const std::string source = call.table.cell_text(r, *col);
    // Rows without text get no count at all, not a 0.
    if (text::is_blank(source)) continue;
    call.table.set_cell(r, result, std::to_string(lint::neis_length(source).bytes), true);
  }
  // One change for the whole column, counted even when no row had text, since the header itself
  // was added.
  ++call.changes;
  set_default_label(call, "바이트 수");
  return {};
}

// The students of the row's name (or former name) in list order, narrowed by the row's number
// when several share the name.
std::vector<const storage::Student*> row_candidates(const SheetCall& call,
                                                    const std::vector<storage::Student>& students,
                                                    std::string_view name, std::uint32_t row,
                                                    std::optional<std::uint32_t> number_col) {
  std::vector<const storage::Student*> found;
  for (const storage::Student& student : students) {
    const auto& former = student.former_names;
    // A student with the same current and former name is still added once, because both tests
    // belong to one condition.
    if (student.name == name || std::find(former.begin(), former.end(), name) != former.end()) {
      found.push_back(&student);
    }
  }
  // A single match is kept without looking at the number, even if the row shows a different one.
  // The number only separates students who share the name.
  if (found.size() < 2 || !number_col) return found;
  const std::string cell = call.table.cell_text(row, *number_col);
  const auto number = whole_number(text::trim_white_space(cell));
  // An unreadable number leaves several candidates, and the caller then reports the row instead of
  // choosing.
  if (!number) return found;
  // With two namesakes numbered 3 and 12, a cell "12" leaves one; a cell "7" leaves none, and the
  // row is reported.
  std::erase_if(found, [&](const storage::Student* s) { return s->no != *number; });
  return found;
}

// Takes the leftmost column whose header passes the test; fill_record uses it when the action's
// own column argument leads nowhere.
std::optional<std::uint32_t> header_column(const SheetCall& call,
                                           bool (*is_header)(const office::OpenedTable&,
                                                             std::uint32_t, std::uint32_t)) {
  for (std::uint32_t col = 1; col <= call.table.last_col(); ++col) {
    if (is_header(call.table, call.header_row, col)) return col;
  }
  return std::nullopt;
}

std::uint32_t fill_target_column(SheetCall& call, const std::string& column,
                                 std::string_view section_label) {
  if (const auto found = find_column(call.table, call.header_row, column)) return *found;
  const std::string_view trimmed = text::trim_white_space(column);
  // Adding "1" tests whether the text looks like a place in the sheet. "B3" becomes "B31", a valid
  // reference, so it is not used as a header and the section's label is. "총평1" is no reference, so
  // "총평" becomes the new header.
  if (!trimmed.empty() && !cell_ref(std::string(trimmed) + "1")) {
    return append_header_column(call.table, call.header_row, trimmed);
  }
  return append_header_column(call.table, call.header_row, section_label);
}

// Fills one section's latest draft into the target column, row by row, matching students by name
// and, for namesakes, by number. Rows that cannot be matched or have no text are collected and
// skipped; a missing name column or a wrong section ends the call.
Result<void> fill_record_action(SheetCall& call, const json& action, const std::string& column) {
  auto students = fill_record_students(call.context, call.material);
  if (!students) return fail(students.error());
  const std::vector<std::string> keys = fill_section_keys(students->subject);
  const json* section = tool_arg_value(action, "section");
  if (section == nullptr || !section->is_string() ||
      std::find(keys.begin(), keys.end(), section->get_ref<const std::string&>()) == keys.end()) {
    return fail(section_choice_message(keys));
  }
  const std::string& key = section->get_ref<const std::string&>();
  const auto entry = storage::section_spec(key);
  const std::string label = entry ? std::string(entry->label) : key;

  // This may already add a header to the table in memory. If the name column is not found below,
  // the call ends before saving, so the stored file does not change.
  const std::uint32_t target = fill_target_column(call, column, label);
  auto name_col = find_column(call.table, call.header_row, arg_text(call, action, "name_column"));
  if (!name_col) name_col = header_column(call, is_name_header);
  if (!name_col)
    return fail("이름 열을 찾지 못했어요. name_column에 이름이 있는 열을 적어 주세요.");
  auto number_col =
      find_column(call.table, call.header_row, arg_text(call, action, "number_column"));
  // The number column is optional; without one, namesakes stay ambiguous and their rows are
  // reported.
  if (!number_col) number_col = header_column(call, is_number_header);

  // Null asks for the drafts outside a subject class, in line with the section keys chosen above.
  const storage::Class* subject_class =
      students->subject && students->subject_class ? &*students->subject_class : nullptr;
  const std::uint32_t last = last_data_row(call);
  for (std::uint64_t row = std::uint64_t{call.header_row} + 1; row <= last; ++row) {
    const auto r = static_cast<std::uint32_t>(row);
    const std::string name(text::trim_white_space(call.table.cell_text(r, *name_col)));
    // Rows without a name are passed over and not reported.
    if (name.empty()) continue;
    const auto candidates = row_candidates(call, students->students, name, r, number_col);
    // Exactly one candidate is required, so that no student's text lands in another's row. A
    // flagged target cell keeps its content.
    if (candidates.size() != 1 || call.table.cell_flag(r, target)) {
      call.not_found_rows.push_back(r);
      continue;
    }
    const storage::Student& student = *candidates.front();
    const std::string text =
        context::latest_draft_text(subject_class, *call.context.store, student.meta.id, key);
    // The cell keeps what it had when there is no draft; the student is listed by alias when the
    // table has one.
    if (text::is_blank(text)) {
      const auto alias = call.context.aliases
                             ? call.context.aliases->alias_of_student(student.meta.id)
                             : std::nullopt;
      call.no_text.push_back(alias ? *alias : student.name);
      continue;
    }
    call.table.set_cell(r, target, text, false);
    // Record text is personal in itself, so no name check is needed.
    call.wrote_personal = true;
    ++call.filled;
  }
  set_default_label(call, label + " 채움");
  return {};
}

struct NamedAction {
  std::string_view name;
  SheetAction run;
};

// The names are the accepted `do` values. The error sentence in run_action lists them by hand, so
// both must change together.
constexpr NamedAction kActions[] = {
    {"fill_record", fill_record_action}, {"set", set_action},
    {"add_column", add_column_action},   {"sort", sort_action},
    {"mark_blanks", mark_blanks_action}, {"byte_count", byte_count_action},
};

Result<void> run_action(SheetCall& call, const json& action) {
  const std::string what = deid::arg_as_text(tool_arg_value(action, "do"));
  for (const NamedAction& named : kActions) {
    // An action that is not a JSON object matches no entry and so ends in the error below.
    if (!action.is_object() || named.name != what) continue;
    // Read here once for the handlers that need a column; the others leave the parameter unnamed.
    const std::string column = arg_text(call, action, "column");
    return named.run(call, action, column);
  }
  return fail("do는 fill_record·set·add_column·sort·mark_blanks·byte_count 중 하나입니다(" +
              std::string(text::truncate_chars(what, kEchoedChars)) + ").");
}

std::string version_label(ToolContext& context, const json& arguments, const json& actions,
                          const std::optional<std::string>& default_label) {
  // When the run holds nothing but fill_record actions, their own label is used, cut to 30
  // characters, and the arguments are not consulted. Otherwise edit_label decides, with the
  // proposed label or "고침" as its fallback.
  if (!has_non_fill_record_action(actions, kActionsRun) && default_label) {
    return std::string(text::truncate_chars(*default_label, kLabelChars));
  }
  return edit_label(context, arguments, default_label ? *default_label : "고침");
}

}  // namespace

std::optional<std::uint32_t> find_column(const office::OpenedTable& table, std::uint32_t header_row,
                                         std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  // Letters are tried before headers, so "NO" means column 14 * 26 + 15 = 379 and not a header
  // "NO". The number is not limited to the table's last column.
  if (const auto col = letters_column(trimmed)) return col;
  const std::string wanted = normalize_header(trimmed);
  // An empty text must stop here, or it would match the first column with an empty header.
  if (wanted.empty()) return std::nullopt;
  for (std::uint32_t col = 1; col <= table.last_col(); ++col) {
    // Both sides are normalized the same way, and the leftmost of equal headers wins.
    if (normalize_header(table.cell_text(header_row, col)) == wanted) return col;
  }
  return std::nullopt;
}

std::uint32_t append_header_column(office::OpenedTable& table, std::uint32_t header_row,
                                   std::string_view text) {
  // In a table that ends at column 4 the header goes to column 5. An existing column with the same
  // header is not looked for, so callers that want to reuse one call find_column first.
  const std::uint32_t col = table.last_col() + 1;
  table.set_cell(header_row, col, text::trim_white_space(text), false);
  return col;
}

ToolAnswer edit_sheet(ToolContext& context, const json& arguments) {
  const auto index = resolve_file_ref(context.materials, tool_arg_value(arguments, "file"));
  if (!index) return ToolAnswer::error(std::string(kNoSuchFile));
  const std::string sheet = tool_arg_text(context, tool_arg_value(arguments, "sheet"));
  auto opened = open_sheet_for_edit(context, *index, sheet);
  if (!opened) return ToolAnswer::error(opened.error());
  const json* actions = tool_arg_value(arguments, "actions");
  // Checked before any work on the table; an empty list is an error here and not an unchanged
  // result.
  if (actions == nullptr || !actions->is_array() || actions->empty()) {
    return ToolAnswer::error("actions가 비었습니다.");
  }
  const auto given = header_row_number(tool_arg_value(arguments, "header_row"));
  SheetCall call{context, opened->material, opened->table};
  // A header row given in the arguments wins over detection. It is fixed before the first action
  // and stays the same for all of them, and a sort moves only rows below it.
  call.header_row = given ? *given : detect_header_row(opened->table);
  for (std::size_t i = 0; i < actions->size() && i < kActionsRun; ++i) {
    if (auto ran = run_action(call, (*actions)[i]); !ran) return ToolAnswer::error(ran.error());
  }
  // Both counters are checked, because fill_record adds to `filled` only. A run whose rows were
  // all left out still tells the AI which rows and students those were.
  if (call.filled == 0 && call.changes == 0) {
    return ToolAnswer::of_json({{"changed", false},
                                {"no_text", std::move(call.no_text)},
                                {"not_found_rows", std::move(call.not_found_rows)},
                                {"note", "바뀐 칸이 없어 고친 파일을 만들지 않았습니다."}});
  }
  // Writing the table comes before the personal mark, so a failure here leaves the mark as it was.
  auto edited = save_edited_table(opened->table);
  if (!edited) return ToolAnswer::error(edited.error());
  const std::string label = version_label(context, arguments, *actions, call.default_label);
  // The mark must be in place before the version is saved; if it fails, no version with personal
  // text is stored.
  if (call.wrote_personal) {
    if (auto marked = make_personal_again(context, *index, opened->material); !marked) {
      return ToolAnswer::error(marked.error());
    }
  }
  auto version = save_edit_as_version(context, *index, edited->bytes, edited->text, label);
  if (!version) return ToolAnswer::error(version.error());
  // The AI gets counts, row numbers, the label and the students without text; the filled record
  // texts are not part of the answer.
  return ToolAnswer::of_json(
      {{"cells_changed", call.changes},
       {"changed", true},
       {"filled", call.filled},
       {"label", label},
       {"no_text", std::move(call.no_text)},
       {"not_found_rows", std::move(call.not_found_rows)},
       {"note",
        "실제 글은 앱이 이 PC에서 넣었습니다. 답에 글을 옮기지 말고 몇 명을 채웠는지만 "
        "알리세요."},
       {"version", *version}});
}

}  // namespace mireudam::chat::tools
