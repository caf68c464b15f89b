#include "office/xlsx/internal/worksheet.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <utility>

#include "office/internal/number_text.h"
#include "office/office_errors.h"
#include "office/internal/office_text.h"
#include "office/xlsx/internal/cell_ref.h"
#include "office/xlsx/number_format.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xml/internal/xml_attr.h"
#include "office/xml/internal/xml_text.h"
#include "office/xml/internal/xml_tokens.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

constexpr const char* kBrokenSheet = "시트가 깨졌어요.";
constexpr std::size_t npos = std::string_view::npos;
constexpr std::uint32_t kLastNumber = std::numeric_limits<std::uint32_t>::max();

// The number after `n`, staying at the last number instead of wrapping to 0.
std::uint32_t next_number(std::uint32_t n) { return n == kLastNumber ? n : n + 1; }

bool is_tag(const XmlToken& token, std::string_view name) {
  return (token.kind == XmlTokenKind::Start || token.kind == XmlTokenKind::Empty) &&
         local_name(token.name) == name;
}
bool is_end(const XmlToken& token, std::string_view name) {
  return token.kind == XmlTokenKind::End && local_name(token.name) == name;
}

std::string_view trimmed(std::string_view text) { return trim_white_space_fast(text); }

// Character data of one or more text tokens, unescaped; copied only when a second piece comes or
// a reference has to be replaced, else a view of the sheet's text.
class GatheredText {
 public:
  void add(std::string_view raw) {
    if (!copied_ && view_.empty() && raw.find('&') == npos) {
      view_ = raw;
      return;
    }
    if (!copied_) {
      own_.assign(view_);
      copied_ = true;
    }
    append_unescaped_xml(own_, raw);
  }
  std::string_view view() const { return copied_ ? std::string_view(own_) : view_; }

 private:
  std::string_view view_;
  std::string own_;
  bool copied_ = false;
};

// An attribute's value unescaped: the raw value itself unless it holds a reference, which is
// decoded into `storage`.
std::optional<std::string_view> unescaped(std::optional<std::string_view> raw,
                                          std::string& storage) {
  if (!raw || raw->find('&') == npos) return raw;
  storage = unescape_xml(*raw);
  return std::string_view(storage);
}

// How a cell's t attribute has its value read; any other type, or none, is a number.
enum class ValueKind { Number, Boolean, Plain, Inline, Shared };

ValueKind value_kind(std::optional<std::string_view> type) {
  if (!type) return ValueKind::Number;
  if (*type == "s") return ValueKind::Shared;
  if (*type == "b") return ValueKind::Boolean;
  if (*type == "e" || *type == "str") return ValueKind::Plain;
  if (*type == "inlineStr") return ValueKind::Inline;
  return ValueKind::Number;
}

std::string cell_text(ValueKind kind, std::string_view v, std::string_view inline_text,
                      const SharedStrings& shared) {
  switch (kind) {
    case ValueKind::Boolean:
      return trimmed(v) == "1" ? "TRUE" : "FALSE";
    case ValueKind::Plain:
      return std::string(v);
    case ValueKind::Inline:
      return std::string(inline_text);
    case ValueKind::Shared: {
      const auto index = parse_u32(trimmed(v), true);
      if (!index || *index >= shared.size()) return "";
      return std::string(shared[*index]);
    }
    case ValueKind::Number:
      break;
  }
  const std::string_view value = trimmed(v);
  if (auto integral = integral_text(value)) return *integral;
  return std::string(value);
}

// Reads into `cell` (a new one) the cell whose start tag is the stream's token; the stream stays
// on its last token.
Result<void> read_cell(std::string_view region, XmlTokenStream& tokens, std::uint32_t expected_col,
                       const SharedStrings& shared, SheetCell& cell) {
  const XmlToken start = tokens.token();
  static constexpr std::string_view kNames[] = {"s", "r", "t"};
  std::optional<std::string_view> raw[3];
  raw_xml_attrs(start.attrs, kNames, raw);
  std::string style_storage, ref_storage, type_storage;
  if (const auto style = unescaped(raw[0], style_storage)) cell.style = std::string(*style);
  const auto ref = unescaped(raw[1], ref_storage);
  const auto parsed = ref ? parse_cell_ref(*ref) : std::nullopt;
  cell.col = parsed ? parsed->col : expected_col;
  if (start.kind == XmlTokenKind::Empty) {
    cell.xml = CellXml::stored(region.substr(start.start, start.end - start.start));
    return {};
  }
  GatheredText v;
  GatheredText inline_text;
  bool inside_v = false;
  bool inside_t = false;
  int phonetic = 0;
  for (tokens.next(); tokens.has_token(); tokens.next()) {
    const XmlToken& token = tokens.token();
    if (is_end(token, "c")) {
      cell.xml = CellXml::stored(region.substr(start.start, token.end - start.start));
      const ValueKind kind = value_kind(unescaped(raw[2], type_storage));
      cell.text = cell_text(kind, v.view(), inline_text.view(), shared);
      cell.number = kind == ValueKind::Number;
      return {};
    }
    if (token.kind == XmlTokenKind::Text) {
      if (inside_v) v.add(token.name);
      if (inside_t && phonetic == 0) inline_text.add(token.name);
      continue;
    }
    if (token.kind == XmlTokenKind::Skip) continue;
    const std::string_view name = local_name(token.name);
    const bool open = token.kind == XmlTokenKind::Start;
    const bool close = token.kind == XmlTokenKind::End;
    if (name == "f" && !close) cell.formula = true;
    if (name == "v" && (open || close)) inside_v = open;
    if (name == "t" && (open || close)) inside_t = open;
    if (name == "rPh" && open) ++phonetic;
    if (name == "rPh" && close && phonetic > 0) --phonetic;
  }
  return fail(kBrokenSheet);
}

// The row whose start tag is the stream's token; the stream stays on its last token (past the
// end when the row is never closed).
Result<SheetRow> read_row(std::string_view region, XmlTokenStream& tokens, std::uint32_t expected,
                          std::size_t cells_hint, const SharedStrings& shared) {
  const XmlToken& start = tokens.token();
  SheetRow row;
  row.attrs = std::string(start.attrs);
  const auto r = xml_attr(start.attrs, "r");
  const auto number = r ? parse_u32(*r, true) : std::nullopt;
  row.number = number ? *number : expected;
  if (start.kind == XmlTokenKind::Empty) return row;
  row.cells.reserve(cells_hint);
  std::uint32_t col = 1;
  for (tokens.next(); tokens.has_token(); tokens.next()) {
    if (is_end(tokens.token(), "row")) break;
    if (!is_tag(tokens.token(), "c")) continue;
    SheetCell& cell = row.cells.emplace_back();
    auto read = read_cell(region, tokens, col, shared, cell);
    if (!read) return fail(std::move(read).error());
    col = next_number(cell.col);
  }
  const auto by_column = [](const SheetCell& a, const SheetCell& b) { return a.col < b.col; };
  // Cells almost always come in column order already.
  if (!std::is_sorted(row.cells.begin(), row.cells.end(), by_column)) {
    std::stable_sort(row.cells.begin(), row.cells.end(), by_column);
  }
  return row;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The number of start and empty tags named `name` ("<row", "<x:row") in `region`; a "<" never
// stands unescaped in text or attribute values, so nothing else can match.
std::size_t count_elements(std::string_view region, std::string_view name) {
  std::size_t count = 0;
  for (std::size_t at = region.find(name); at != npos; at = region.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (at == 0 || after >= region.size()) continue;
    const char next = region[after];
    if (next != ' ' && next != '>' && next != '/' && next != '\t' && next != '\r' &&
        next != '\n') {
      continue;
    }
    std::size_t before = at - 1;
    if (region[before] == ':') {
      while (before > 0 && is_name_char(region[before - 1])) --before;
      if (before == 0) continue;
      --before;
    }
    if (region[before] == '<') ++count;
  }
  return count;
}

// True when the table is beyond what the program reads: its rows and cells are counted on the
// text itself, before any token or row is made.
bool table_too_large(std::string_view region) {
  return count_elements(region, "row") > kMaxSheetRows ||
         count_elements(region, "c") > kMaxSheetCells;
}

// The offset of the "<" that opens the tag holding `at`.
std::size_t tag_begin(std::string_view text, std::size_t at, std::string_view opener) {
  return text.rfind(opener, at);
}

// Rows with some non-blank cell as tab-separated lines of `text_of` each cell.
template <typename TextOf>
std::string rows_to_lines(const Worksheet& sheet, const TextOf& text_of) {
  std::string out;
  bool first = true;
  for (const SheetRow& row : sheet.rows) {
    const bool has_text = std::any_of(row.cells.begin(), row.cells.end(),
                                      [](const SheetCell& c) { return !trimmed(c.text).empty(); });
    if (!has_text) continue;
    std::uint32_t width = 0;
    for (const SheetCell& cell : row.cells) width = std::max(width, cell.col);
    std::vector<std::string> fields(width);
    for (const SheetCell& cell : row.cells) {
      std::string text = text_of(cell);
      std::replace_if(
          text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
          ' ');
      fields[cell.col - 1] = std::move(text);
    }
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += '\t';
      line += fields[i];
    }
    if (!first) out += '\n';
    out += trim_end(line);
    first = false;
  }
  return out;
}

}  // namespace

Result<Worksheet> parse_worksheet(std::string_view path, std::string_view text,
                                  const SharedStrings& shared) {
  return parse_worksheet(path, std::make_shared<const std::string>(text), shared);
}

Result<Worksheet> parse_worksheet(std::string_view path,
                                  std::shared_ptr<const std::string> source,
                                  const SharedStrings& shared) {
  const std::string_view text = *source;
  std::size_t found = text.find("<sheetData");
  if (found == npos) found = text.find(":sheetData");
  if (found == npos) return fail("시트에 표가 없어요.");
  const std::size_t open = tag_begin(text, found, "<");
  const std::size_t open_end = text.find('>', found);
  if (open == npos || open_end == npos) return fail(kBrokenSheet);
  Worksheet sheet;
  sheet.path = std::string(path);
  sheet.source = std::move(source);
  sheet.prefixed = text.substr(open, 10) != "<sheetData";
  if (text[open_end - 1] == '/') {
    sheet.head = std::string(text.substr(0, open_end - 1)) + ">";
    sheet.tail = "</sheetData>" + std::string(text.substr(open_end + 1));
    return sheet;
  }
  std::size_t close = text.find("</sheetData>", open_end);
  if (close == npos) close = text.find(":sheetData>", open_end);
  if (close == npos) return fail(kBrokenSheet);
  close = tag_begin(text, close, "</");
  if (close == npos || close <= open_end) return fail(kBrokenSheet);
  sheet.head = std::string(text.substr(0, open_end + 1));
  sheet.tail = std::string(text.substr(close));
  const std::string_view region = text.substr(open_end + 1, close - open_end - 1);
  if (table_too_large(region)) return fail(kSheetTooLargeSentence);
  // One pass over the tokens, none of them kept. Markup that cannot be read fails the whole
  // sheet, wherever it stands, with the same sentence as a cell that is never closed.
  XmlTokenStream tokens(region);
  std::uint32_t expected = 1;
  for (; tokens.has_token(); tokens.next()) {
    if (!is_tag(tokens.token(), "row")) continue;
    // Rows of a table mostly hold as many cells as the row before.
    const std::size_t cells_hint = sheet.rows.empty() ? 0 : sheet.rows.back().cells.size();
    auto row = read_row(region, tokens, expected, cells_hint, shared);
    if (!row) return fail(std::move(row).error());
    expected = next_number(row->number);
    sheet.rows.push_back(std::move(*row));
    if (!tokens.has_token()) break;  // a row left open ran to the end
  }
  if (tokens.malformed()) return fail(kBrokenSheet);
  const auto by_number = [](const SheetRow& a, const SheetRow& b) { return a.number < b.number; };
  if (!std::is_sorted(sheet.rows.begin(), sheet.rows.end(), by_number)) {
    std::stable_sort(sheet.rows.begin(), sheet.rows.end(), by_number);
  }
  return sheet;
}

std::ostream& operator<<(std::ostream& out, const CellXml& xml) { return out << xml.view(); }

std::vector<MergedRange> merged_ranges(const Worksheet& sheet) {
  std::vector<MergedRange> ranges;
  const auto tokens = xml_tokens(sheet.tail);
  if (!tokens) return ranges;
  for (const XmlToken& token : *tokens) {
    if (!is_tag(token, "mergeCell")) continue;
    const auto ref = xml_attr(token.attrs, "ref");
    const std::size_t colon = ref ? ref->find(':') : npos;
    if (colon == npos) continue;
    const auto first = parse_cell_ref(std::string_view(*ref).substr(0, colon));
    const auto last = parse_cell_ref(std::string_view(*ref).substr(colon + 1));
    if (first && last) ranges.push_back(MergedRange{first->row, first->col, last->row, last->col});
  }
  return ranges;
}

std::string sheet_to_tsv(const Worksheet& sheet) {
  return rows_to_lines(sheet, [](const SheetCell& cell) { return cell.text; });
}

std::string sheet_to_tsv(const Worksheet& sheet, const CellFormats& formats) {
  return rows_to_lines(sheet, [&](const SheetCell& cell) {
    if (!cell.number) return cell.text;
    const auto value = decimal_value(trimmed(cell.text));
    if (!value) return cell.text;
    const std::string* style = cell.style ? &*cell.style : nullptr;
    return shown_number(*value, cell.text, style_format(formats, style), formats.date1904);
  });
}

}  // namespace mireudam::office
