/*
 * Maps a file extension to what may be done with the file, and uses that same mapping to pick the
 * reader that turns its bytes into text. The extension alone decides, never the contents, so bytes
 * that do not match it simply fail in the chosen reader and give no text.
 */
#include "office/table/edit_kind.h"

#include "office/docx/docx_document.h"
#include "office/table/internal/csv_table.h"
#include "office/xlsx/internal/workbook.h"

namespace mireudam::office {
namespace {

EditKind read_only(const char* message) { return EditKind{EditKind::Kind::ReadOnly, message}; }

}  // namespace

EditKind edit_kind(std::string_view extension) {
  std::string lower(extension);
  // Folds ASCII letters only, independent of the locale; other bytes pass unchanged and end in the
  // general read-only answer.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "xlsx" || lower == "xlsm") return EditKind{EditKind::Kind::Sheet, ""};
  if (lower == "csv") return EditKind{EditKind::Kind::Csv, ""};
  if (lower == "docx") return EditKind{EditKind::Kind::Doc, ""};
  if (lower == "hwp" || lower == "hwpx") {
    return read_only(
        "한글 파일은 읽기만 해요. 고친 내용은 워드 파일로 새로 만들어 드릴 수 있어요.");
  }
  if (lower == "xls") {
    return read_only(
        "예전 엑셀 형식(.xls)은 읽기만 해요. 엑셀에서 .xlsx로 저장해 넣으면 고칠 수 있어요.");
  }
  if (lower == "pdf") return read_only("PDF는 읽기만 해요.");
  for (const char* picture : {"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic"}) {
    if (lower == picture) return read_only("사진은 읽기만 해요.");
  }
  // Unknown and empty extensions land here, so a new format stays read-only until it is listed
  // above.
  return read_only("이 형식의 파일은 읽기만 해요.");
}

std::optional<std::string> editable_file_text(std::string_view extension, std::string_view bytes) {
  switch (edit_kind(extension).kind) {
    case EditKind::Kind::Sheet: {
      auto workbook = read_xlsx(bytes);
      if (!workbook) return std::nullopt;
      return workbook_text(*workbook);
    }
    // The text is tab-separated whatever delimiter the file itself uses.
    case EditKind::Kind::Csv: {
      auto table = read_csv(bytes);
      if (!table) return std::nullopt;
      return rows_to_tsv(*table);
    }
    case EditKind::Kind::Doc: {
      auto document = read_docx(bytes);
      if (!document) return std::nullopt;
      return lines_to_text(*document);
    }
    // Listed without a default, so a compiler can warn when a new kind is not handled here.
    case EditKind::Kind::ReadOnly:
      break;
  }
  return std::nullopt;
}

}  // namespace mireudam::office
