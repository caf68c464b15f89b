// An Excel workbook (.xlsx, .xlsm) read from its bytes: every package part, the sheets with the
// paths of their parts, and the shared-string table. Sheets are parsed on demand.
// Pure functions over values owned by the caller; any thread.
//
// Format: an Office Open XML package; "xl/workbook.xml" lists the `sheet` elements with their
// relationship ids, "xl/_rels/workbook.xml.rels" maps the ids to part paths, and
// "xl/sharedStrings.xml" holds the `si` strings. Part names are compared with ASCII case folded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "office/package/internal/zip_package.h"
#include "office/xlsx/number_format.h"
#include "office/xlsx/internal/worksheet.h"
#include "util/result.h"

namespace mireudam::office {

// The shared strings held as one text with offsets (not one string object per entry).
class SharedStrings {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
  }
  void append(std::string_view text) {
    text_.append(text);
    ends_.push_back(text_.size());
  }
  // Extends the last string (there must be one).
  void extend_last(std::string_view text) {
    text_.append(text);
    ends_.back() = text_.size();
  }
  // Extends the last string (there must be one) by character data still to be unescaped.
  void extend_last_unescaped(std::string_view raw);
  void drop_last() {
    ends_.pop_back();
    text_.resize(ends_.empty() ? 0 : ends_.back());
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

inline constexpr std::size_t kMaxSharedStrings = 4'194'304;

struct SheetRef {
  std::string name;
  std::string path;
};

struct Workbook {
  std::vector<PackagePart> parts;  // archive order
  std::vector<SheetRef> sheets;    // never empty
  SharedStrings shared_strings;
  CellFormats formats;  // from "xl/styles.xml"; none when it is missing or unreadable
};

// The workbook of `bytes`, or the sentence of its damage (the package sentences, "엑셀 파일이
// 아니에요.", "엑셀 파일 안의 글을 읽지 못했어요.", "엑셀 파일이 깨졌어요.", "엑셀 파일에 시트가
// 없어요.", "파일이 너무 커서 열지 않았어요.").
Result<Workbook> read_xlsx(std::string_view bytes);
// The sheet named `name` (trimmed; blank or none: the first); "「name」 시트가 없어요." or the
// failures of sheet_at.
Result<Worksheet> find_sheet(const Workbook& workbook, std::optional<std::string_view> name);
// The sheet at `index`; "시트를 찾지 못했어요." or the failures of its decoding and parsing.
Result<Worksheet> sheet_at(const Workbook& workbook, std::size_t index);
// Every readable sheet as "[name]\n" and its TSV with numbers as their formats show them,
// joined by blank lines; never fails.
std::string workbook_text(const Workbook& workbook);

// A part's bytes as UTF-8 text without a leading byte-order mark; "엑셀 파일 안의 글을 읽지
// 못했어요." when it is not UTF-8.
Result<std::string> decode_part_text(std::string_view bytes);
// The strings of a shared-strings part; "엑셀 파일이 깨졌어요." on malformed markup, the
// too-large sentence past kMaxSharedStrings.
Result<SharedStrings> parse_shared_strings(std::string_view text);
// The first part whose name equals `name` with ASCII case folded, or null.
const PackagePart* find_part(const std::vector<PackagePart>& parts, std::string_view name);
// True when the two names are equal with ASCII letters folded.
bool same_part_name(std::string_view a, std::string_view b);

}  // namespace mireudam::office
