/*
 * Finds the sheet of a workbook that is a NEIS form and turns its student rows into trimmed
 * strings. Detection tries the sheets in order: a header row must contain "성명", its keys and the
 * area cell below settle the kind, and that kind's text column must exist. The reader then opens
 * the chosen sheet again and fetches values by header key through the layout's map. Cell lookups
 * are binary searches, so rows and cells must be in ascending order.
 */
#include "office/neis/neis_reader.h"

#include <algorithm>

#include "office/office_errors.h"
#include "office/xlsx/internal/cell_ref.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

// A formula counts as content even when its text is empty.
bool has_content(const SheetCell& cell) { return !cell.text.empty() || cell.formula; }

struct Extent {
  std::uint32_t last_row = 0;
  std::uint32_t last_col = 0;
};

// Takes the maximum over cells with content, so rows and cells without any do not widen the table;
// a sheet without content yields 0 and 0.
Extent extent_of(const Worksheet& sheet) {
  Extent extent;
  for (const SheetRow& row : sheet.rows) {
    for (const SheetCell& cell : row.cells) {
      if (!has_content(cell)) continue;
      extent.last_row = std::max(extent.last_row, row.number);
      extent.last_col = std::max(extent.last_col, cell.col);
    }
  }
  return extent;
}

const SheetRow* find_row(const Worksheet& sheet, std::uint32_t number) {
  const auto found =
      std::lower_bound(sheet.rows.begin(), sheet.rows.end(), number,
                       [](const SheetRow& r, std::uint32_t n) { return r.number < n; });
  return found != sheet.rows.end() && found->number == number ? &*found : nullptr;
}

// The cell text at (row, col), or "" when the row or cell is missing.
std::string_view cell_text(const Worksheet& sheet, std::uint32_t row, std::uint32_t col) {
  const SheetRow* found = find_row(sheet, row);
  if (found == nullptr) return {};
  const auto cell = std::lower_bound(found->cells.begin(), found->cells.end(), col,
                                     [](const SheetCell& c, std::uint32_t n) { return c.col < n; });
  return cell != found->cells.end() && cell->col == col ? std::string_view(cell->text)
                                                        : std::string_view();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Three kinds share the header "특기사항", so the area text and telltale columns decide, and the order
// of the tests matters. A "희망분야" column means Career unless the area starts with "자율"; with
// neither clue the sheet fits no kind.
std::optional<NeisKind> kind_of(const std::map<std::string, std::uint32_t>& headers,
                                std::string_view area) {
  const auto has = [&](const char* key) { return headers.count(key) != 0; };
  if (has("과목코드") && has("세부능력및특기사항")) return NeisKind::Subject;
  if (starts_with(area, "행동특성") || has("행동특성및종합의견")) return NeisKind::Behavior;
  if (starts_with(area, "동아리") || has("동아리활동부서명")) return NeisKind::Club;
  if (starts_with(area, "진로")) return NeisKind::Career;
  if (has("희망분야") && !starts_with(area, "자율")) return NeisKind::Career;
  if (starts_with(area, "자율")) return NeisKind::Autonomy;
  return std::nullopt;
}

std::optional<NeisLayout> layout_of(const Worksheet& sheet, std::size_t index) {
  const Extent extent = extent_of(sheet);
  if (extent.last_row == 0) return std::nullopt;
  NeisLayout layout;
  layout.sheet_index = index;
  for (std::uint32_t row = 1; row <= std::min<std::uint32_t>(extent.last_row, 5); ++row) {
    for (std::uint32_t col = 1; col <= extent.last_col && layout.header_row == 0; ++col) {
      if (header_key(cell_text(sheet, row, col)) == "성명") layout.header_row = row;
    }
    if (layout.header_row != 0) break;
  }
  if (layout.header_row == 0) return std::nullopt;
  // Counting down to 1 ends when col reaches 0, which an unsigned value can hold. With one key in
  // columns 3 and 7, 7 is stored first and 3 then replaces it.
  for (std::uint32_t col = extent.last_col; col >= 1; --col) {
    std::string key = header_key(cell_text(sheet, layout.header_row, col));
    if (!key.empty()) layout.header_map[std::move(key)] = col;  // leftmost wins: written last
  }
  std::string area;
  if (const auto found = layout.header_map.find("영역구분"); found != layout.header_map.end()) {
    // The area is taken from the row directly below the header; when it is blank, kind_of has just
    // the header names to go by.
    area = header_key(cell_text(sheet, layout.header_row + 1, found->second));
  }
  const auto kind = kind_of(layout.header_map, area);
  if (!kind) return std::nullopt;
  const auto text = layout.header_map.find(std::string(neis_text_header(*kind)));
  // A recognised kind without its text column is no usable form, since there would be nowhere to
  // put the text.
  if (text == layout.header_map.end()) return std::nullopt;
  layout.kind = *kind;
  layout.text_column = text->second;
  return layout;
}

// A missing column and a missing cell both give "", so callers cannot tell them apart.
std::string field(const Worksheet& sheet, const NeisLayout& layout, std::uint32_t row,
                  const char* key) {
  const auto found = layout.header_map.find(key);
  if (found == layout.header_map.end()) return "";
  return std::string(text::trim_white_space(cell_text(sheet, row, found->second)));
}

}  // namespace

Result<NeisLayout> detect_neis_sheet(const Workbook& workbook) {
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    auto sheet = sheet_at(workbook, i);
    // A sheet too large to read is the answer: it is no form, and it is no other file either.
    if (!sheet && sheet.error() == kSheetTooLargeSentence) return fail(std::move(sheet).error());
    // Other read errors do not end the search; a later sheet may still be the form.
    if (!sheet) continue;
    if (auto layout = layout_of(*sheet, i)) return std::move(*layout);
  }
  return fail(kNotNeisSentence);
}

Result<NeisSheet> read_neis_workbook(std::string_view bytes) {
  auto workbook = read_xlsx(bytes);
  if (!workbook) return fail(std::move(workbook).error());
  auto layout = detect_neis_sheet(*workbook);
  if (!layout) return fail(std::move(layout).error());
  auto sheet = sheet_at(*workbook, layout->sheet_index);
  if (!sheet) return fail(std::move(sheet).error());
  NeisSheet result;
  result.kind = layout->kind;
  result.sheet = workbook->sheets[layout->sheet_index].name;
  result.column = column_letters(layout->text_column);
  // Rows past the last content are skipped along with the header and what stands above it.
  const std::uint32_t last = extent_of(*sheet).last_row;
  for (const SheetRow& row : sheet->rows) {
    if (row.number <= layout->header_row || row.number > last) continue;
    // Comparing with the last kept row is enough because equal row numbers stand next to each
    // other in ascending order.
    if (!result.rows.empty() && result.rows.back().row == row.number) continue;  // first wins
    static constexpr const char* kStudentKeys[] = {"학생개인번호", "성명", "번호", "반/번호"};
    const bool student = std::any_of(
        std::begin(kStudentKeys), std::end(kStudentKeys),
        [&](const char* key) { return !field(*sheet, *layout, row.number, key).empty(); });
    // One filled identifying column makes a student row, so a row with a number but no name is
    // kept, while one with nothing but record text is dropped.
    if (!student) continue;
    NeisRow out;
    out.row = row.number;
    out.year = field(*sheet, *layout, row.number, "학년도");
    out.semester = field(*sheet, *layout, row.number, "학기");
    out.grade = field(*sheet, *layout, row.number, "학년");
    out.ban = field(*sheet, *layout, row.number, "반");
    out.no = field(*sheet, *layout, row.number, "번호");
    out.subject = field(*sheet, *layout, row.number, "과목");
    out.split_no = field(*sheet, *layout, row.number, "반/번호");
    out.name = field(*sheet, *layout, row.number, "성명");
    out.status = field(*sheet, *layout, row.number, "학적변동구분");
    out.club = field(*sheet, *layout, row.number, "동아리활동부서명");
    result.rows.push_back(std::move(out));
  }
  return result;
}

}  // namespace mireudam::office
