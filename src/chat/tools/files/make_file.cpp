/*
 * Builds a new file in memory from the given text and imports it into the conversation's folder.
 * make_file checks the conversation, the name and the format in that order; build_file then hands
 * back the bytes, the kind and the plain text together, and these fill the import request. The
 * changed files and the steps are added to only after the import succeeded.
 */
#include "chat/tools/files/make_file.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "chat/tools/tool_args.h"
#include "deid/arg_text.h"
#include "domain/material_workers.h"
#include "office/docx/docx_build.h"
#include "office/table/edit_kind.h"
#include "office/table/text_rows.h"
#include "office/xlsx/xlsx_writers.h"
#include "storage/material_store.h"
#include "text/utf8.h"
#include "util/base64.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

constexpr std::size_t kNameChars = 60;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// text is what the store keeps as the material's text and can differ from the bytes: for a txt
// file the bytes have a byte order mark and CR LF line ends, the text neither.
struct NewFile {
  std::string bytes;
  storage::MaterialKind kind = storage::MaterialKind::kOther;
  std::string text;
};

// The name restored, trimmed, without the nine characters a file name cannot hold, 60
// characters at most.
std::string file_stem(ToolContext& context, const json& arguments) {
  const std::string restored = tool_arg_text(context, tool_arg_value(arguments, "name"));
  std::string kept;
  for (const char c : text::trim_white_space(restored)) {
    // Characters are dropped, not replaced, so "3/4 독서" becomes "34 독서". All nine are ASCII, so
    // the test by byte cannot cut into a Korean character. A name made of nothing else comes out
    // empty, and make_file refuses it.
    if (std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos) kept += c;
  }
  return std::string(text::truncate_chars(kept, kNameChars));
}

Result<NewFile> build_file(std::string_view format, const std::string& content) {
  if (format == "docx") {
    auto bytes = office::build_simple_docx(content);
    if (!bytes) return fail(bytes.error());
    return NewFile{std::move(*bytes), storage::MaterialKind::kDocx, content};
  }
  if (format == "xlsx") {
    auto bytes = office::build_simple_xlsx(office::text_to_rows(content));
    if (!bytes) return fail(bytes.error());
    // The text is read back from the finished workbook, the same way save_edited_table does after
    // an edit. If it cannot be read back, the file is still made, with an empty text.
    std::string text = office::editable_file_text("xlsx", *bytes).value_or("");
    return NewFile{std::move(*bytes), storage::MaterialKind::kSheet, std::move(text)};
  }
  if (format == "txt") {
    std::string text = plain_text_lines(content);
    // The mark lets Windows programs recognise the text as UTF-8.
    std::string bytes(kByteOrderMark);
    for (const char c : text) {
      // plain_text_lines has left LF as the only line end, so each gets exactly one CR. On the raw
      // content a CR LF would turn into CR CR LF.
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
    return NewFile{std::move(bytes), storage::MaterialKind::kTxt, std::move(text)};
  }
  return fail("format은 docx·xlsx·txt 중 하나입니다.");
}

}  // namespace

// "a\r\nb\rc" becomes "a\nb\nc". The cast to unsigned char is needed where char is signed: the
// bytes of Korean text would be negative there and be dropped as control characters.
std::string plain_text_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Steps over the LF of a CR LF pair, which would otherwise give a second line break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
      out += c;
    }
  }
  return out;
}

ToolAnswer make_file(ToolContext& context, const json& arguments) {
  // The new file is filed under this id, which is dereferenced below without another check.
  if (!context.chat_id) {
    return ToolAnswer::error("이 대화가 아직 저장되지 않아 파일을 만들 수 없어요.");
  }
  const std::string stem = file_stem(context, arguments);
  if (text::is_blank(stem)) return ToolAnswer::error("name이 비었습니다.");
  const std::string content = tool_arg_text(context, tool_arg_value(arguments, "content"));
  const std::string format = deid::arg_as_text(tool_arg_value(arguments, "format"));
  // An unknown format, "DOCX" in capitals included, is refused here, so the extension added to the
  // stem below is one of the three.
  auto file = build_file(format, content);
  if (!file) return ToolAnswer::error(file.error());
  // The store's name rule refuses what is left of control characters.
  auto name = domain::material_file_name(stem + "." + format);
  if (!name) return ToolAnswer::error(name.error());

  storage::MaterialAddInput input;
  input.name = *name;
  input.kind = file->kind;
  // The size is that of the raw bytes. The base64 text sent along is about a third longer: 3000
  // bytes become 4000 characters.
  input.size = file->bytes.size();
  input.text = file->text;
  input.bytes = util::base64_encode(file->bytes);
  input.folder = storage::FileFolder{storage::FileFolderKind::kChat, *context.chat_id};
  auto added = domain::import_material(*context.store, input, nullptr, std::nullopt);
  if (!added) return ToolAnswer::error(added.error());
  context.files.push_back(added->meta.id);
  context.steps.push_back("파일 만듦: " + *name);
  return ToolAnswer::of_json({{"bytes", file->bytes.size()}, {"made", *name}});
}

}  // namespace mireudam::chat::tools
