// The plain text of an HWPX document: its section parts "Contents/section<n>.xml" in number
// order, each paragraph end and line break a line feed, each tab a tab, every other tag removed,
// references decoded, a document type skipped. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace mireudam::office {

// The text, or the archive library's text (the too-large sentence past the reading limits), or
// "한글 문서 내용을 찾지 못했어요." when the package has no section.
Result<std::string> read_hwpx_text(std::string_view bytes);

// (number, entry name) pairs ordered by number, then by name.
void sort_hwpx_sections(std::vector<std::pair<std::uint32_t, std::string>>& sections);

}  // namespace mireudam::office
