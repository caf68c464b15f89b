/*
 * Holds the small rules the sheet tools share: recognising name and number columns by their
 * headings, describing columns, checking rows and actions, and turning an edited table into bytes
 * and text. The heading tests go through normalize_header, so spacing inside a heading does not
 * matter to them. The helpers keep no state and leave the table as it is.
 */
#include "chat/tools/files/sheet_pieces.h"

#include <string>
#include <string_view>

#include "chat/tools/files/file_basics.h"
#include "deid/arg_text.h"
#include "office/table/edit_kind.h"
#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

constexpr std::size_t kHeadChars = 40;

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// White space inside the text goes too, so "이 름" equals "이름". Bytes that are not valid UTF-8 are
// kept as they are.
std::string normalize_header(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!c.valid || !text::is_unicode_white_space(c.value)) out.append(text.substr(pos, c.length));
    pos += c.length;
  }
  return out;
}

void column_shapes_json(const office::OpenedTable& table, std::uint32_t header_row,
                        std::uint32_t col, nlohmann::json& out) {
  nlohmann::json shape = nlohmann::json::object();
  shape["col"] = office::column_name(col);
  shape["head"] = std::string(text::truncate_chars(table.cell_text(header_row, col), kHeadChars));
  shape["type"] = column_kind(table, header_row, col);
  out.push_back(std::move(shape));
}

// Sizes are in bytes and a Korean syllable takes 3, so a heading of two to four syllables is
// considered. Two syllables must match exactly; longer ones match by their ending. "학생이름" has 12
// bytes and passes, while "보호자이름" has 15 and is refused.
bool is_name_header(const office::OpenedTable& table, std::uint32_t header_row,
                    std::uint32_t col) {
  const std::string head = normalize_header(table.cell_text(header_row, col));
  if (head.size() < 6 || head.size() > 12) return false;
  if (head.size() == 6) return head == "이름" || head == "성명" || head == "학생";
  for (const std::string_view tail : {"이름", "성명", "학생명", "학생"}) {
    if (ends_with(head, tail)) return true;
  }
  return false;
}

// Only whole headings match, so "번 호" passes and "전화번호" does not.
bool is_number_header(const office::OpenedTable& table, std::uint32_t header_row,
                      std::uint32_t col) {
  const std::string head = normalize_header(table.cell_text(header_row, col));
  return head == "번" || head == "번호" || head == "출석번호";
}

bool row_has_values(const office::OpenedTable& table, std::uint32_t row) {
  for (std::uint32_t col = 1; col <= table.last_col(); ++col) {
    if (!text::is_blank(table.cell_text(row, col))) return true;
  }
  return false;
}

// Row 1 is at index 0. Row 0 and rows past the end give an empty key, which the caller cannot tell
// from a stored empty one.
std::string row_key_at(const std::vector<std::string>& keys, std::uint32_t row) {
  if (row == 0 || row > keys.size()) return "";
  return keys[row - 1];
}

// Looks at the first n actions at most, and n may exceed the list's length. what stays null for an
// action that is no object or has no "do". Anything but an array gives false.
bool has_non_fill_record_action(const nlohmann::json& actions, std::size_t n) {
  if (!actions.is_array()) return false;
  for (std::size_t i = 0; i < actions.size() && i < n; ++i) {
    const nlohmann::json& action = actions[i];
    const nlohmann::json* what = nullptr;
    if (action.is_object()) {
      const auto found = action.find("do");
      if (found != action.end()) what = &*found;
    }
    if (deid::arg_as_text(what) != "fill_record") return true;
  }
  return false;
}

// The separator goes in before every key but the first, as in "behavior·autonomy·career·club"; a
// single key stands alone.
std::string section_choice_message(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) {
    if (!joined.empty()) joined += "·";
    joined += key;
  }
  return "section은 " + joined + " 중 하나입니다.";
}

// The bytes are made first because a workbook's text is read back from them, while a CSV's text
// comes from the table. A workbook that cannot be read back gives an empty text, not a failure.
Result<EditedTable> save_edited_table(const office::OpenedTable& table) {
  auto bytes = table.file_bytes();
  if (!bytes) return fail(bytes.error());
  EditedTable out;
  out.text = table.is_csv() ? table.csv_rows_text()
                            : office::editable_file_text("xlsx", *bytes).value_or("");
  // Moved last, since the text above is still read from these bytes.
  out.bytes = std::move(*bytes);
  return out;
}

}  // namespace mireudam::chat::tools
