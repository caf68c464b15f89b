/*
 * Reads a material's current text and adds pages to it that an AI has transcribed.
 * save_transcribed_page reads the earlier text, joins the new block, cleans the whole, writes the
 * file and then saves the record, whose length and status are computed from exactly the text
 * written. The file goes before the record, so a failed save has to put the old bytes back.
 */
#include "storage/material_texts.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/log.h"
#include "storage/material_files.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "storage/records/material_record.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

// A page header wherever it stands; any Unicode decimal digit counts as a digit.
const RE2& page_header_pattern() {
  // Matches "[3쪽]" and "[3쪽 · 앞면]". The label part excludes "]" and line feeds, so a match stays
  // within one line.
  static const RE2 pattern(R"(\[\p{Nd}+쪽(?: · [^\]\n]*)?\])");
  return pattern;
}

std::string page_header(std::uint32_t page, const std::optional<std::string>& label) {
  if (label) {
    const std::string_view trimmed = text::trim_white_space(*label);
    if (!trimmed.empty()) return fmt::format("[{}쪽 · {}]", page, trimmed);
  }
  return fmt::format("[{}쪽]", page);
}

// Takes its own copy because GlobalReplace edits the string in place; the caller's text keeps its
// headers.
bool holds_page_text(std::string text) {
  RE2::GlobalReplace(&text, page_header_pattern(), "");
  return !text::trim_white_space(text).empty();
}

void mark_page_read(Material& material, std::uint32_t page, std::uint32_t total,
                    const std::string& text) {
  material.ai_read = true;
  material.read_up_to = page;
  if (total != 0) material.pages = total;
  material.text_length = text::count_chars(text);
  if (!holds_page_text(text)) {
    material.status = MaterialStatus::kEmpty;
    material.note = "AI가 글자를 찾지 못했어요.";
    return;
  }
  material.status = MaterialStatus::kOk;
  // Page 3 of 5 gives "AI가 읽음 · 5쪽 중 3쪽까지". With an unknown total of 0, page < total is never
  // true, so the short note is used.
  material.note = page < total ? fmt::format("AI가 읽음 · {}쪽 중 {}쪽까지", total, page)
                               : std::string("AI가 읽음");
}

}  // namespace

std::string clean_transcribed_text(std::string_view text) {
  // Line ends first, so that the later steps see line feeds only.
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lines.push_back(text[i]);
      continue;
    }
    lines.push_back('\n');
    // Skips the LF of a CR LF pair, which the line feed just pushed already stands for; "a\r\nb"
    // becomes "a\nb".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  // Then, in one pass: blanks before a line feed go, and no third line feed in a row is kept.
  std::string out;
  out.reserve(lines.size());
  for (char c : lines) {
    if (c != '\n') {
      out.push_back(c);
      continue;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    // Testing after the blanks are gone makes a line of spaces count as empty: "a\n \n\n" ends as
    // "a\n\n".
    if (!out.ends_with("\n\n")) out.push_back('\n');
  }
  return std::string(text::truncate_chars(out, kMaxMaterialTextChars));
}

Result<std::string> read_material_text(const RecordStore& store, std::string_view id) {
  if (auto material = get_material(store, id); !material) return fail(std::move(material).error());
  auto bytes = read_material_text_bytes(store.context().data_dir(), id);
  if (!bytes) {
    return fail(fmt::format("자료 본문을 읽지 못했습니다: {}", bytes.error().describe()));
  }
  if (!*bytes) return std::string();
  return text::decode_text_file(**bytes);
}

Result<Material> save_transcribed_page(RecordStore& store, std::string_view id, std::uint32_t page,
                                       std::uint32_t total, const std::optional<std::string>& label,
                                       std::string_view page_text) {
  const std::string header = page_header(page, label);
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  const StoreContext& context = state.context();
  const Material* found = live_material(state, id);
  if (found == nullptr) return fail(std::string(kMaterialMissing));
  // The changes are made on a copy; the stored record is replaced only once save_material has
  // written it.
  Material record = *found;

  auto before = read_material_text_bytes(context.data_dir(), id);
  // Page 1 does not need the earlier text, so an unreadable old file stops later pages only.
  if (!before && page > 1) {
    return fail(fmt::format("자료 본문을 읽지 못했습니다: {}", before.error().describe()));
  }
  std::string earlier;
  if (page > 1 && *before) earlier = text::decode_text_file(**before);
  std::string joined;
  // If the earlier text already ends in a line feed, the clean-up below reduces the run to two
  // again.
  if (!text::trim_white_space(earlier).empty()) joined = earlier + "\n\n";
  joined += header + "\n";
  joined += page_text;
  const std::string text = clean_transcribed_text(joined);
  if (auto written = write_material_text(context, id, text); !written) {
    return fail(std::move(written).error());
  }

  mark_page_read(record, page, total, text);
  auto saved = save_material(state, std::move(record));
  // The old bytes go back undecoded, and a file that did not exist before is removed. If `before`
  // is an error there is nothing to restore. A failed restore is only logged, so the caller still
  // gets the save's own error.
  if (!saved && before) {
    auto restored = *before ? write_material_text(context, id, **before)
                            : remove_material_text(context, id);
    if (!restored) {
      log::warn("mireudam::storage::materials", "자료 본문을 되돌리지 못했습니다: " + restored.error(),
                {{"id", id}});
    }
  }
  return saved;
}

}  // namespace mireudam::storage
