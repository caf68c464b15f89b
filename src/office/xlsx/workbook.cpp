/*
 * Opens the package of a workbook and gathers what its sheets need to be read: their names and
 * part paths, the shared strings and the cell formats. Loading goes from the workbook part's sheet
 * elements through its relationships to each path but parses no sheet. That happens on each later
 * request for one, which resolves its cells against the shared strings loaded here. Failures
 * travel up as a sentence for the user, except that damaged styles are tolerated.
 */
#include "office/xlsx/internal/workbook.h"

#include <memory>
#include <utility>

#include "office/office_errors.h"
#include "office/xml/internal/xml_attr.h"
#include "office/xml/internal/xml_text.h"
#include "office/xml/internal/xml_tokens.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

constexpr const char* kCannotOpen = "엑셀 파일을 열지 못했어요(파일이 깨졌을 수 있어요).";
constexpr const char* kBroken = "엑셀 파일이 깨졌어요.";
constexpr const char* kSheetNotFound = "시트를 찾지 못했어요.";

constexpr PackageSentences kPackageSentences = {kCannotOpen, "엑셀 파일을 읽지 못했어요."};

bool is_tag(const XmlToken& token) {
  return token.kind == XmlTokenKind::Start || token.kind == XmlTokenKind::Empty;
}

// Targets are relative to the xl folder unless they start with a slash: "worksheets/sheet1.xml",
// "./worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" all give "xl/worksheets/sheet1.xml",
// the form in which parts are looked up.
std::string resolve_target(std::string_view target) {
  if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
  while (target.substr(0, 2) == "./") target.remove_prefix(2);
  return "xl/" + std::string(target);
}

struct Relationship {
  std::string id;
  std::string path;
};

Result<std::vector<Relationship>> read_relationships(std::string_view text) {
  const auto tokens = xml_tokens(text);
  if (!tokens) return fail(kBroken);
  std::vector<Relationship> relationships;
  for (const XmlToken& token : *tokens) {
    if (!is_tag(token) || local_name(token.name) != "Relationship") continue;
    auto id = xml_attr(token.attrs, "Id");
    auto target = xml_attr(token.attrs, "Target");
    // An incomplete relationship is passed over instead of failing the file; a sheet that needs it
    // is then left out of the list.
    if (!id || !target) continue;
    relationships.push_back(Relationship{std::move(*id), resolve_target(*target)});
  }
  return relationships;
}

// The sheet's relationship id: r:id, else the first piece holding ":id=", quotes stripped.
std::optional<std::string> sheet_relationship_id(std::string_view attrs) {
  if (auto id = xml_attr(attrs, "r:id")) return id;
  std::size_t at = 0;
  while (at < attrs.size()) {
    const std::size_t start = attrs.find_first_not_of("\t\n\v\f\r ", at);
    if (start == std::string_view::npos) break;
    std::size_t end = attrs.find_first_of("\t\n\v\f\r ", start);
    if (end == std::string_view::npos) end = attrs.size();
    const std::string_view piece = attrs.substr(start, end - start);
    // This serves files that bind the relationships namespace to another prefix: rel:id="rId3"
    // gives rId3.
    if (piece.find(":id=") != std::string_view::npos) {
      std::string_view value = piece.substr(piece.find('=') + 1);
      while (!value.empty() && (value.front() == '"' || value.front() == '\''))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == '"' || value.back() == '\''))
        value.remove_suffix(1);
      return std::string(value);
    }
    // The end of this piece is white space or the end of the text, so the next search moves on and
    // the loop ends.
    at = end;
  }
  return std::nullopt;
}

Result<std::vector<SheetRef>> read_sheets(std::string_view text,
                                          const std::vector<Relationship>& relationships) {
  const auto tokens = xml_tokens(text);
  if (!tokens) return fail(kBroken);
  std::vector<SheetRef> sheets;
  for (const XmlToken& token : *tokens) {
    if (!is_tag(token) || local_name(token.name) != "sheet") continue;
    const auto id = sheet_relationship_id(token.attrs);
    if (!id) continue;
    for (const Relationship& relationship : relationships) {
      // The first relationship with the id wins. A sheet that matches none is not listed, so sheet
      // indexes count only the resolved ones.
      if (relationship.id != *id) continue;
      sheets.push_back(SheetRef{xml_attr(token.attrs, "name").value_or(""), relationship.path});
      break;
    }
  }
  return sheets;
}

// A part's bytes as UTF-8 text without a leading byte-order mark, or the sentence of
// decode_part_text.
Result<std::string_view> part_text_of(std::string_view bytes) {
  const std::string_view text = text::strip_utf8_bom(bytes);
  // The local variable does not hide the namespace of the same name, because a name before "::" is
  // looked up only among namespaces and types.
  if (!text::is_valid_utf8(text)) return fail("엑셀 파일 안의 글을 읽지 못했어요.");
  return text;
}

// The decoded text of the part `name`, a view of its bytes; none when it is absent.
Result<std::optional<std::string_view>> part_text(const std::vector<PackagePart>& parts,
                                                  std::string_view name) {
  const PackagePart* part = find_part(parts, name);
  if (part == nullptr) return std::optional<std::string_view>();
  auto text = part_text_of(part->bytes);
  if (!text) return fail(std::move(text).error());
  return std::optional<std::string_view>(*text);
}

}  // namespace

// Only the last string can grow, and one must have been appended before. If text_ is "abc" and the
// last end is 3, adding the raw text "&amp;" makes it "abc&" and moves that end to 4.
void SharedStrings::extend_last_unescaped(std::string_view raw) {
  append_unescaped_xml(text_, raw);
  ends_.back() = text_.size();
}

// Folds ASCII letters only, so "XL/Workbook.xml" equals "xl/workbook.xml" while other bytes must
// match exactly. The length check lets the loop index both names.
bool same_part_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The pointer leads into `parts` and holds only while that vector is left unchanged; the first
// match wins.
const PackagePart* find_part(const std::vector<PackagePart>& parts, std::string_view name) {
  for (const PackagePart& part : parts) {
    if (same_part_name(part.name, name)) return &part;
  }
  return nullptr;
}

Result<std::string> decode_part_text(std::string_view bytes) {
  auto text = part_text_of(bytes);
  if (!text) return fail(std::move(text).error());
  return std::string(*text);
}

// Cells name a shared string by its position, so each finished si must give exactly one entry,
// even when it has no text. The text of several t elements in one si joins into a single string:
// runs "ab" and "c" give "abc".
Result<SharedStrings> parse_shared_strings(std::string_view text) {
  // One pass over the tokens, none of them kept. Markup that cannot be read anywhere in the part
  // fails it as broken, even after the strings grew too many, so that is only told at the end.
  XmlTokenStream tokens(text);
  SharedStrings strings;
  bool too_many = false;
  bool current = false;
  bool inside_t = false;
  int phonetic = 0;
  for (; tokens.has_token(); tokens.next()) {
    // The loop still steps through the remaining tokens, so that broken markup further on is
    // noticed.
    if (too_many) continue;
    const XmlToken& token = tokens.token();
    const bool collecting = current && inside_t && phonetic == 0;
    if (token.kind == XmlTokenKind::Text) {
      if (collecting) strings.extend_last_unescaped(token.name);
      continue;
    }
    if (token.kind == XmlTokenKind::Skip) {
      if (collecting && token.name.substr(0, 9) == "<![CDATA[") {
        // CDATA is taken literally, with no unescaping. The opening mark has 9 characters and the
        // closing one 3, hence 12: a section holding a&b is 15 long, and the 3 characters from
        // offset 9 are kept.
        strings.extend_last(token.name.substr(9, token.name.size() - 12));
      }
      continue;
    }
    const std::string_view name = local_name(token.name);
    const bool start = token.kind == XmlTokenKind::Start;
    const bool end = token.kind == XmlTokenKind::End;
    if (name == "si") {
      // An empty element takes a position too, or every later index would be off by one; an end
      // tag with no string open counts the same way.
      if (token.kind == XmlTokenKind::Empty || (end && !current)) {
        if (strings.size() == kMaxSharedStrings) {
          too_many = true;
          continue;
        }
        strings.append("");
      } else if (start) {
        if (current) strings.drop_last();  // an unfinished string is dropped
        // Tested after the drop, so an unfinished string does not count towards the limit; exactly
        // kMaxSharedStrings strings still pass.
        if (strings.size() == kMaxSharedStrings) {
          too_many = true;
          continue;
        }
        strings.append("");
        current = true;
      } else if (end) {
        current = false;
      }
    } else if (name == "t" && (start || end)) {
      // An empty t has no text and no end tag to follow, so it leaves the state alone.
      inside_t = start;
    } else if (name == "rPh") {
      // Phonetic readings are not part of the shown string. The depth stops at 0, since a stray
      // end tag taking it below would shut out all text after it.
      if (start) ++phonetic;
      if (end && phonetic > 0) --phonetic;
    }
  }
  if (tokens.malformed()) return fail(kBroken);
  if (too_many) return fail(kTooLargeSentence);
  if (current) strings.drop_last();  // a string left open at the end never ended
  return strings;
}

Result<Workbook> read_xlsx(std::string_view bytes) {
  auto parts = read_package(bytes);
  if (!parts) return fail(package_sentence(parts.error(), kPackageSentences));
  Workbook workbook;
  // The parts move into the workbook before any lookup, so the pointers and text views taken below
  // refer to their final place.
  workbook.parts = std::move(*parts);
  const PackagePart* main = find_part(workbook.parts, "xl/workbook.xml");
  if (main == nullptr) return fail("엑셀 파일이 아니에요.");
  auto main_text = part_text_of(main->bytes);
  if (!main_text) return fail(std::move(main_text).error());
  auto rels_text = part_text(workbook.parts, "xl/_rels/workbook.xml.rels");
  if (!rels_text) return fail(std::move(rels_text).error());
  auto relationships = read_relationships(rels_text->value_or(""));
  if (!relationships) return fail(std::move(relationships).error());
  auto sheets = read_sheets(*main_text, *relationships);
  if (!sheets) return fail(std::move(sheets).error());
  // From here on a loaded workbook has at least one sheet, which find_sheet relies on for its
  // default.
  if (sheets->empty()) return fail("엑셀 파일에 시트가 없어요.");
  workbook.sheets = std::move(*sheets);
  auto strings_text = part_text(workbook.parts, "xl/sharedStrings.xml");
  if (!strings_text) return fail(std::move(strings_text).error());
  // The part may be absent, which leaves the table empty; cells that point into it then read as
  // empty text. A damaged one fails the whole file.
  if (*strings_text) {
    auto strings = parse_shared_strings(**strings_text);
    if (!strings) return fail(std::move(strings).error());
    workbook.shared_strings = std::move(*strings);
  }
  // Styles only change how numbers show: a damaged styles part leaves them in general form.
  auto styles_text = part_text(workbook.parts, "xl/styles.xml");
  if (styles_text && *styles_text) {
    workbook.formats = read_cell_formats(**styles_text, *main_text);
  } else {
    // The workbook text is still passed, since it holds the date1904 setting.
    workbook.formats = read_cell_formats("", *main_text);
  }
  return workbook;
}

// Decodes and parses the part anew on each call. The worksheet shares ownership of the decoded
// copy, so its source text does not depend on the package's bytes.
Result<Worksheet> sheet_at(const Workbook& workbook, std::size_t index) {
  if (index >= workbook.sheets.size()) return fail(kSheetNotFound);
  const SheetRef& sheet = workbook.sheets[index];
  const PackagePart* part = find_part(workbook.parts, sheet.path);
  if (part == nullptr) return fail(kSheetNotFound);
  auto text = decode_part_text(part->bytes);
  if (!text) return fail(std::move(text).error());
  return parse_worksheet(sheet.path, std::make_shared<const std::string>(std::move(*text)),
                         workbook.shared_strings);
}

// No name, or a blank one, means the first sheet. Only the wanted name is trimmed; the comparison
// is exact, including case, and the first sheet of that name wins.
Result<Worksheet> find_sheet(const Workbook& workbook, std::optional<std::string_view> name) {
  const std::string_view wanted = name ? text::trim_white_space(*name) : std::string_view();
  if (wanted.empty()) return sheet_at(workbook, 0);
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    if (workbook.sheets[i].name == wanted) return sheet_at(workbook, i);
  }
  return fail("「" + std::string(wanted) + "」 시트가 없어요.");
}

std::string workbook_text(const Workbook& workbook) {
  std::string text;
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    auto sheet = sheet_at(workbook, i);
    // A sheet that cannot be read is left out without failing the rest. The separator depends on
    // the text so far, not on the index, so a skipped first sheet leaves no blank lines at the
    // top.
    if (!sheet) continue;
    if (!text.empty()) text += "\n\n";
    text += "[" + workbook.sheets[i].name + "]\n" + sheet_to_tsv(*sheet, workbook.formats);
  }
  return text;
}

}  // namespace mireudam::office
