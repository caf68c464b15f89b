/*
 * Writes texts into one column of a workbook sheet by splicing its XML, so the markup around the
 * changed cells stays as it was. fill_neis_workbook finds the sheet and column, keeps the texts
 * whose rows may be filled, and passes them by row number to fill_sheet_xml. That walks the
 * tokens, collects byte-range edits with walk_row and applies them from the back.
 * replace_package_part then builds the new package around the changed sheet. Any failure on the
 * way returns an error and no bytes.
 */
#include "office/neis/neis_fill.h"

#include <algorithm>
#include <limits>
#include <set>

#include "office/internal/number_text.h"
#include "office/neis/neis_reader.h"
#include "office/package/internal/zip_package.h"
#include "office/xlsx/internal/cell_ref.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xml/internal/xml_attr.h"
#include "office/xml/internal/xml_text.h"
#include "office/xml/internal/xml_tokens.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

constexpr const char* kBroken = "엑셀 파일이 깨졌어요.";
constexpr std::uint32_t kLastNumber = std::numeric_limits<std::uint32_t>::max();

// Stays at 4294967295 instead of wrapping to 0, since a file may state that number itself and the
// next unnumbered row or cell must not restart the count.
std::uint32_t next_number(std::uint32_t n) { return n == kLastNumber ? n : n + 1; }

// Replaces the bytes from `start` up to, not including, `end` of the unedited sheet text; equal
// values make it a pure insertion.
struct SheetEdit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
};

using Tokens = std::vector<XmlToken>;

// Compares the name without its prefix, so a prefixed row is recognised too; fill_sheet_xml turns
// such a row down when it has to be written.
bool is(const XmlToken& token, XmlTokenKind kind, std::string_view name) {
  return token.kind == kind && local_name(token.name) == name;
}

// The length a spreadsheet counts: UTF-16 code units (a character past U+FFFF counts two).
std::size_t spreadsheet_length(std::string_view text) {
  // Expects valid UTF-8. A three-byte Hangul syllable counts 1; the first byte of a four-byte
  // character passes both tests and counts 2.
  std::size_t units = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // every character's first byte
    if (byte >= 0xF0) ++units;           // and the second unit of a four-byte one
  }
  return units;
}

// Turns CR LF and a lone CR into LF: "a", CR LF, "b", CR, "c" becomes three lines with two LFs.
std::string normalized_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Walks the row whose start tag is tokens[at] up to its end tag, adding the edits a targeted row
// needs; `at` moves to the end tag. `text` is null for a row that is not targeted.
Result<void> walk_row(const Tokens& tokens, std::size_t& at, std::uint32_t number,
                      std::uint32_t column, const std::string* text,
                      std::vector<SheetEdit>& edits) {
  // The column of a cell without a usable reference: one past the cell before it, starting at 1.
  std::uint32_t running = 1;
  bool written = false;
  std::optional<std::uint64_t> insert_at;
  for (++at; at < tokens.size(); ++at) {
    const XmlToken& token = tokens[at];
    if (is(token, XmlTokenKind::End, "row")) {
      // No cell existed for the column, so one is inserted before the first cell further right, or
      // before the row's end tag. For column 3, a row with A, B and D gets it before D, a row with
      // A and B at its end.
      if (text != nullptr && !written) {
        const std::uint64_t place = insert_at.value_or(token.start);
        edits.push_back({place, place, inline_text_cell(number, column, std::nullopt, *text)});
      }
      return {};
    }
    const bool start = is(token, XmlTokenKind::Start, "c");
    if (!start && !is(token, XmlTokenKind::Empty, "c")) continue;
    std::size_t last = at;
    if (start) {
      while (last < tokens.size() && !is(tokens[last], XmlTokenKind::End, "c")) ++last;
      // The cell is never closed, so its range has no end to replace up to.
      if (last == tokens.size()) return fail(kBroken);
    }
    const auto ref = xml_attr(token.attrs, "r");
    const auto parsed = ref ? parse_cell_ref(*ref) : std::nullopt;
    const std::uint32_t col = parsed ? parsed->col : running;
    running = next_number(col);
    // The whole cell goes, with any old value, formula or type; only its style is carried over, so
    // the look of the form survives.
    if (text != nullptr && col == column) {
      edits.push_back({token.start, tokens[last].end,
                       inline_text_cell(number, column, xml_attr(token.attrs, "s"), *text)});
      written = true;
    } else if (text != nullptr && col > column && !written && !insert_at) {
      // Only the first cell further right is remembered, which keeps the cells in column order.
      insert_at = token.start;
    }
    // Jumps to the cell's end tag so that nothing inside the cell is looked at as a cell.
    at = last;
  }
  // A row left open to the end of the sheet: nothing sound can be written into it.
  if (text != nullptr) return fail(kBroken);
  return {};
}

}  // namespace

// The text sits in the cell itself as an inline string, so the shared string table needs no change
// and replacing the sheet part is enough. Row 5 and column 3 give the reference C5. The space
// attribute keeps spaces at the ends of the text.
std::string inline_text_cell(std::uint32_t row, std::uint32_t column,
                             const std::optional<std::string>& style, std::string_view text) {
  std::string cell = "<c r=\"" + column_letters(column) + std::to_string(row) + "\"";
  if (style) cell += " s=\"" + escape_xml_attr(*style) + "\"";
  return cell + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + escape_xml_text(text) +
         "</t></is></c>";
}

// Works all or nothing: each row number in `texts` must be found, or the call fails. An empty map
// returns the XML unchanged without parsing it.
Result<std::string> fill_sheet_xml(std::string_view xml, std::uint32_t column,
                                   const std::map<std::uint32_t, std::string>& texts) {
  if (texts.empty()) return std::string(xml);
  const auto tokens = xml_tokens(xml);
  if (!tokens) return fail(kBroken);
  bool inside = false;
  std::uint32_t running = 1;
  std::set<std::uint32_t> done;
  std::vector<SheetEdit> edits;
  for (std::size_t at = 0; at < tokens->size(); ++at) {
    const XmlToken& token = (*tokens)[at];
    if (is(token, XmlTokenKind::Start, "sheetData")) inside = true;
    if (is(token, XmlTokenKind::End, "sheetData")) inside = false;
    const bool start = is(token, XmlTokenKind::Start, "row");
    if (!inside || (!start && !is(token, XmlTokenKind::Empty, "row"))) continue;
    // A row without a usable number takes the one after the row before it: after row 4 it is row
    // 5.
    const auto r = xml_attr(token.attrs, "r");
    const auto parsed = r ? parse_u32(*r, true) : std::nullopt;
    const std::uint32_t number = parsed ? *parsed : running;
    running = next_number(number);
    const auto target = texts.find(number);
    const std::string* text = target == texts.end() ? nullptr : &target->second;
    // The new cells are written without a prefix and would not belong to the same namespace as a
    // prefixed row. Rows that are not targeted may keep their prefix.
    if (text != nullptr && token.name.find(':') != std::string_view::npos) {
      return fail(
          "이 엑셀 파일은 특이한 형식이라 고칠 수 없어요. 엑셀에서 다시 저장한 뒤 넣어 주세요.");
    }
    if (!start) {
      if (text == nullptr) continue;
      // An empty row element has no place for a cell, so its tag is cut back to before the closing
      // slash, keeping the attributes, and reopened around the new cell.
      std::string_view tag = xml.substr(token.start, token.end - token.start);
      while (tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>") tag.remove_suffix(2);
      while (!tag.empty() && text::is_unicode_white_space(static_cast<unsigned char>(tag.back()))) {
        tag.remove_suffix(1);
      }
      edits.push_back({token.start, token.end,
                       std::string(tag) + ">" +
                           inline_text_cell(number, column, std::nullopt, *text) + "</row>"});
      done.insert(number);
      continue;
    }
    // Leaves `at` on the row's end tag, so the loop goes on behind the row.
    auto walked = walk_row(*tokens, at, number, column, text, edits);
    if (!walked) return fail(std::move(walked).error());
    if (text != nullptr) done.insert(number);
  }
  if (done.size() != texts.size()) return fail("양식에 없는 줄이 있어요. 다시 골라 주세요.");
  // Offsets refer to the unedited text, so the last edit goes first: replacing at 300 leaves an
  // edit at 100 valid, while the other way round would shift it.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const SheetEdit& a, const SheetEdit& b) { return a.start > b.start; });
  std::string out(xml);
  for (const SheetEdit& edit : edits) {
    out.replace(static_cast<std::size_t>(edit.start),
                static_cast<std::size_t>(edit.end - edit.start), edit.text);
  }
  return out;
}

// Plans one entry per source entry in the same order; all but the named part are copied by index.
// The replaced one keeps its name and, when valid, its time stamp. The caller must know the part
// exists, as fill_neis_workbook checks with find_part.
Result<std::string> replace_package_part(std::string_view source, std::string_view part_name,
                                         std::string_view content) {
  auto entries = list_package(source);
  if (!entries) return fail(kBroken);
  std::vector<PackageEntry> plan(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const PackageEntryInfo& entry = (*entries)[i];
    if (!same_part_name(entry.name, part_name)) {
      plan[i].copy_of = i;
      continue;
    }
    plan[i].name = entry.name;
    plan[i].bytes = content;
    plan[i].deflate_level = 6;
    plan[i].stamp = is_valid_dos_stamp(entry.stamp) ? entry.stamp : DosStamp{};
  }
  return write_package_entries(plan, source);
}

Result<NeisFillOutput> fill_neis_workbook(std::string_view source, NeisKind kind,
                                          const std::vector<NeisCell>& cells) {
  auto workbook = read_xlsx(source);
  if (!workbook) return fail(std::move(workbook).error());
  auto layout = detect_neis_sheet(*workbook);
  if (!layout) return fail(std::move(layout).error());
  // The caller chose its cells for one kind of form, so a file that now reads as another is
  // refused before anything is written.
  if (layout->kind != kind) return fail("파일 내용이 바뀌었어요. 다시 골라 주세요.");
  auto listed = read_neis_workbook(source);
  if (!listed) return fail(std::move(listed).error());
  // Only rows with an empty status or "재학" may be written; texts for other rows count as skipped.
  std::set<std::uint32_t> fillable;
  for (const NeisRow& row : listed->rows) {
    const std::string status = header_key(row.status);
    if (status.empty() || status == "재학") fillable.insert(row.row);
  }
  NeisFillOutput output;
  std::map<std::uint32_t, std::string> texts;
  for (const NeisCell& cell : cells) {
    // Breaks are unified before measuring, so CR LF counts as one unit. The length check comes
    // before the row check, so a too-long text fails the call even for a row that would be
    // skipped.
    std::string text = normalized_breaks(cell.text);
    // A longer text is cut short by every spreadsheet program that opens the copy.
    if (spreadsheet_length(text) > kMaxCellLength) return fail(kCellTooLongSentence);
    // A blank text never overwrites what a cell already holds.
    if (text::trim_white_space(text).empty() || fillable.count(cell.row) == 0) continue;
    // Counts rows, not texts: for a repeated row the last text wins and the earlier one counts as
    // skipped. Five cells with one blank and two on the same row, the rest fillable, give 3 filled
    // and 2 skipped.
    if (texts.count(cell.row) == 0) ++output.filled;
    texts[cell.row] = std::move(text);
  }
  output.skipped = cells.size() - output.filled;
  const std::string& path = workbook->sheets[layout->sheet_index].path;
  const PackagePart* part = find_part(workbook->parts, path);
  if (part == nullptr) return fail(kBroken);
  auto sheet_text = decode_part_text(part->bytes);
  if (!sheet_text) return fail(std::move(sheet_text).error());
  // With no text left the sheet comes back unchanged, and the package is still written with 0
  // filled.
  auto filled = fill_sheet_xml(*sheet_text, layout->text_column, texts);
  if (!filled) return fail(std::move(filled).error());
  auto bytes = replace_package_part(source, path, *filled);
  if (!bytes) return fail(std::move(bytes).error());
  output.bytes = std::move(*bytes);
  return output;
}

}  // namespace mireudam::office
