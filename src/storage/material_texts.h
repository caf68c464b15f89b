// A material's current text (`<id>.txt`): reading it, and storing an AI's reading of a picture
// material page by page. A read picture material's text is a run of page blocks separated by
// one empty line, each a header line "[{page}쪽]" or "[{page}쪽 · {label}]" followed by the page's
// text. Page 1 (or 0) starts the text afresh; every later page is appended. The stored text has
// line feeds only, no space or tab before a line feed, never two empty lines in a row, and at
// most 200,000 characters. Thread rule: thread-safe; storing a page holds the store's write lock
// from the lookup through the save, so two pages never read the same earlier text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::storage {

inline constexpr std::size_t kMaxMaterialTextChars = 200000;

// The current text of the live material, the empty text when its file does not exist. Fails with
// "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다." or "자료 본문을 읽지 못했습니다: {os error}".
// The file is read after the lock is released.
Result<std::string> read_material_text(const RecordStore& store, std::string_view id);

// Stores the text an AI read on `page` of `total` pages (0: not known) and marks the material
// read up to that page: `aiRead`, `readUpTo`, `pages` (when total is not 0), `textLength`, and
// `status`/`note` by whether the whole text holds anything but headers ("AI가 읽음 · {total}쪽 중
// {page}쪽까지" before the last page, "AI가 읽음" from it on; `empty` with "AI가 글자를 찾지
// 못했어요." when not). Fails with the not-found sentence, "자료 본문을 읽지 못했습니다: {}",
// the text writer's sentence, or the save's; when the save fails the previous text is put back.
Result<Material> save_transcribed_page(RecordStore& store, std::string_view id, std::uint32_t page,
                                       std::uint32_t total, const std::optional<std::string>& label,
                                       std::string_view page_text);

// The clean-up applied to a stored reading (exposed for its own tests): CR LF and lone CR become
// LF, spaces and tabs before a line feed go, three or more line feeds become two, and the result
// keeps its first 200,000 characters.
std::string clean_transcribed_text(std::string_view text);

}  // namespace mireudam::storage
