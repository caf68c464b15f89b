// A text made into a new file of a conversation's folder: a text file (byte-order mark, CR LF
// line ends), a Word document or a one-sheet workbook.
#include <fmt/format.h>

#include <utility>

#include "domain/file_exchange.h"
#include "domain/material_workers.h"
#include "office/docx/docx_build.h"
#include "office/table/edit_kind.h"
#include "office/table/text_rows.h"
#include "office/xlsx/xlsx_writers.h"
#include "storage/records/material_record.h"
#include "text/utf8.h"
#include "util/base64.h"

namespace mireudam::domain {
namespace {

constexpr std::size_t kLongestTextFileName = 60;

bool is_dropped_from_names(char32_t c) {
  return c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' || c == U'>' ||
         c == U'?' || c == U'\\' || c == U'|';
}

// The bytes are the file itself and the text is what the material stores as its readable content;
// the two can differ, as make_file shows.
struct MadeFile {
  std::string bytes;
  std::string text;
  storage::MaterialKind kind = storage::MaterialKind::kTxt;
};

// The three leading bytes are the UTF-8 byte-order mark. "a\nb" becomes the mark followed by
// "a\r\nb", 7 bytes in all.
std::string with_crlf(std::string_view text) {
  std::string out = "\xEF\xBB\xBF";
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

Result<MadeFile> make_file(std::string_view format, const std::string& text) {
  // Only the file gets the mark and the changed line ends; the stored text stays as it was given.
  if (format == "txt") return MadeFile{with_crlf(text), text, storage::MaterialKind::kTxt};
  if (format == "docx") {
    auto bytes = office::build_simple_docx(text);
    if (!bytes) return fail(std::move(bytes).error());
    return MadeFile{std::move(*bytes), text, storage::MaterialKind::kDocx};
  }
  if (format == "xlsx") {
    auto bytes = office::build_simple_xlsx(office::text_to_rows(text));
    if (!bytes) return fail(std::move(bytes).error());
    // The stored text is read back from the finished workbook, so it matches what the reader sees
    // in the file. If that fails it is empty, and the material is then marked as empty.
    std::string read_back = office::editable_file_text("xlsx", *bytes).value_or("");
    return MadeFile{std::move(*bytes), std::move(read_back), storage::MaterialKind::kSheet};
  }
  return fail("docx·xlsx·txt 가운데 하나로 저장할 수 있어요.");
}

}  // namespace

std::string text_file_name(std::string_view name) {
  std::string kept;
  std::size_t count = 0;
  for (char32_t c : text::to_code_points(text::trim_white_space(name))) {
    if (is_dropped_from_names(c)) continue;
    // The limit counts code points that are kept, not bytes, so 60 Hangul syllables take 180
    // bytes. Dropped characters do not use it up.
    if (count++ == kLongestTextFileName) break;
    text::append_utf8(kept, c);
  }
  return kept.empty() ? std::string("AI 답") : kept;
}

Result<storage::Material> material_from_text(storage::RecordStore& store,
                                             const FileFromTextInput& input) {
  const std::string name = text_file_name(input.name);
  // The file is built in full before the store is involved. An unknown format ends here, so the
  // format used as the extension below is one of the three accepted.
  auto made = make_file(input.format, input.text);
  if (!made) return fail(std::move(made).error());
  storage::MaterialAddInput add;
  add.name = fmt::format("{}.{}", name, input.format);
  add.kind = made->kind;
  add.size = made->bytes.size();
  add.pages = 0;
  // The status is judged before the text is moved away on the next statement.
  add.status = text::trim_white_space(made->text).empty() ? storage::MaterialStatus::kEmpty
                                                           : storage::MaterialStatus::kOk;
  add.text = std::move(made->text);
  add.bytes = util::base64_encode(made->bytes);
  add.folder = storage::FileFolder::of_chat(input.chat_id);
  return import_material(store, add, nullptr, std::nullopt);
}

}  // namespace mireudam::domain
