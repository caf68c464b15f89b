/*
 * Turns CSV bytes into rows of cells, and rows back into CSV or tab-separated text. Reading
 * settles the encoding first, then guesses the delimiter from the decoded text, then runs one
 * splitter over it twice: the first pass only counts cells, and the second builds the rows once
 * the count is within the limit. The writer quotes cells holding characters the splitter would
 * otherwise act on or drop.
 */
#include "office/table/internal/csv_table.h"

#include <algorithm>

#include "office/internal/cp949.h"
#include "office/internal/office_text.h"
#include "office/office_errors.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

constexpr std::size_t kMaxCp949Bytes = 2'147'483'647;

// Ties go to the semicolon first, then to the tab: one comma and one tab give a tab, while `a;b,c`
// gives a semicolon.
char choose_delimiter(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r' && line.size() < text.size()) line.remove_suffix(1);
  const auto commas = std::count(line.begin(), line.end(), ',');
  const auto tabs = std::count(line.begin(), line.end(), '\t');
  const auto semicolons = std::count(line.begin(), line.end(), ';');
  char candidate = commas > tabs ? ',' : '\t';
  if (semicolons >= std::max(commas, tabs)) candidate = ';';
  // When the line has none of the three, 0 >= 0 has picked the semicolon; the search then fails
  // and a one-column file gets the comma.
  if (line.find(candidate) == std::string_view::npos) return ',';
  return candidate;
}

// The splitter, feeding `sink` with cell(), row() calls; counting and building share it.
template <class Sink>
void split_csv(std::string_view text, char delimiter, Sink& sink) {
  bool quoted = false;
  bool row_started = false;  // the current row has cells
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        sink.append(c);
        continue;
      }
      // Looks one character ahead, so `"a""b"` yields `a"b`; the extra step skips the second
      // quote, which would otherwise end the quoting.
      if (i + 1 < text.size() && text[i + 1] == '"') {
        sink.append('"');
        ++i;
        continue;
      }
      quoted = false;
      continue;
    }
    if (c == '"' && !sink.has_text()) {
      quoted = true;
    } else if (c == delimiter) {
      sink.end_cell();
      row_started = true;
    } else if (c == '\n') {
      sink.end_cell();
      sink.end_row();
      row_started = false;
    } else if (c != '\r') {
      sink.append(c);
    }
  }
  // Closes a last row that lacks a line feed. After `a,` there is no text but row_started holds,
  // so the empty second cell is kept; after `a\n` both are false and no extra row appears.
  if (sink.has_text() || row_started) {
    sink.end_cell();
    sink.end_row();
  }
}

// has_text() must answer as RowBuilder's does at each step, because the splitter asks it whether a
// quote opens a cell; otherwise the two passes would see different cells.
struct CellCounter {
  std::size_t cells = 0;
  bool text = false;
  void append(char) { text = true; }
  bool has_text() const { return text; }
  void end_cell() {
    ++cells;
    text = false;
  }
  void end_row() {}
};

struct RowBuilder {
  std::vector<std::vector<std::string>>& rows;
  std::vector<std::string> row;
  std::string cell;
  void append(char c) { cell += c; }
  bool has_text() const { return !cell.empty(); }
  void end_cell() {
    row.push_back(std::move(cell));
    // A moved-from string has an unspecified value, and has_text() reads it for the next cell.
    cell.clear();
  }
  void end_row() {
    rows.push_back(std::move(row));
    row.clear();
  }
};

// CR is in the set because the splitter drops it outside quotes.
bool needs_quotes(const std::string& cell, char delimiter) {
  return cell.find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string::npos;
}

}  // namespace

Result<CsvTable> read_csv(std::string_view bytes) {
  if (bytes.size() > kMaxCsvBytes) return fail(kTooLargeSentence);
  CsvTable table;
  const std::string_view without_mark =
      bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes;
  std::string text;
  if (text::is_valid_utf8(without_mark)) {
    text = std::string(without_mark);
  } else {
    // The conversion gets the original bytes; only the UTF-8 path skips the mark.
    auto converted = bytes.size() > kMaxCp949Bytes ? std::nullopt : cp949_to_utf8(bytes);
    if (!converted) return fail("이 CSV 파일의 글자를 읽지 못했어요.");
    text = std::move(*converted);
    table.from_cp949 = true;
  }
  table.delimiter = choose_delimiter(text);
  CellCounter counter;
  split_csv(text, table.delimiter, counter);
  // Empty cells count too: `a,,b` is three and a blank line is one.
  if (counter.cells > kMaxCsvCells) return fail(kTooLargeSentence);
  RowBuilder builder{table.rows, {}, {}};
  split_csv(text, table.delimiter, builder);
  return table;
}

std::string write_csv_text(const CsvTable& table) {
  std::string out = "\xEF\xBB\xBF";
  for (const auto& row : table.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += table.delimiter;
      const std::string& cell = row[i];
      if (!needs_quotes(cell, table.delimiter)) {
        out += cell;
        continue;
      }
      out += '"';
      for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += "\r\n";
  }
  return out;
}

std::string rows_to_tsv(const CsvTable& table) {
  std::string out;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    std::string line;
    for (std::size_t i = 0; i < table.rows[r].size(); ++i) {
      if (i > 0) line += '\t';
      line += table.rows[r][i];
    }
    if (r > 0) out += '\n';
    // Trimming the joined line also drops the tabs of empty last cells, so {"a", "", ""} gives
    // just `a`.
    out += trim_end(line);
  }
  return out;
}

}  // namespace mireudam::office
