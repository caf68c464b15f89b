// Paging a long text for the AI one run of lines at a time, with the line that tells it where to
// go on, and the short previews of a list of texts. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::chat::tools {

// The lines of `text` split at every line feed: a carriage return stays in its line and the
// piece after a final line feed is a last, empty line.
std::vector<std::string_view> split_text_lines(std::string_view text);

// The lines from index `from` (counted from 0) while the characters taken so far plus the next
// line stay below `budget`, each followed by a line feed (a first line that alone reaches the
// budget: its first `budget` characters), then "…(이어 읽으려면 from={n})" when lines remain.
// An index at or past the last line gives the empty text.
std::string read_text_page(std::string_view text, std::size_t from, std::size_t budget);

// The first `max_count` texts, each cut to its first 200 characters.
std::vector<std::string> preview_texts(const std::vector<std::string>& texts,
                                       std::size_t max_count);

}  // namespace mireudam::chat::tools
