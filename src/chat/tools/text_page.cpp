/*
 * Splits a text at line feeds and hands it out in pages measured in characters, ending an
 * unfinished page with the index to continue from. That index counts the lines of
 * split_text_lines, so a follow-up call must pass the same text.
 */
#include "chat/tools/text_page.h"

#include "text/utf8.h"

namespace mireudam::chat::tools {
namespace {

constexpr std::size_t kPreviewChars = 200;

}  // namespace

std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string read_text_page(std::string_view text, std::size_t from, std::size_t budget) {
  const std::vector<std::string_view> lines = split_text_lines(text);
  if (from >= lines.size()) return "";
  std::string page;
  std::size_t count = 0;
  std::size_t next = from;
  for (; next < lines.size(); ++next) {
    const std::size_t n = text::count_chars(lines[next]);
    // The added line feed counts too. With budget 10 and lines of 4, 3 and 2 characters, the count
    // goes 0, 5, 9; then 9 + 2 reaches 10 and the page ends with from=2.
    if (count + n >= budget) break;
    page.append(lines[next]);
    page += '\n';
    count += n + 1;
  }
  if (next == from) {
    page.append(text::truncate_chars(lines[from], budget));
    page += '\n';
    // Moving on after a cut line keeps the continuation index from pointing at the same line
    // again.
    ++next;
  }
  if (next < lines.size()) {
    page += "…(이어 읽으려면 from=" + std::to_string(next) + ")";
  }
  return page;
}

std::vector<std::string> preview_texts(const std::vector<std::string>& texts,
                                       std::size_t max_count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < texts.size() && i < max_count; ++i) {
    out.emplace_back(text::truncate_chars(texts[i], kPreviewChars));
  }
  return out;
}

}  // namespace mireudam::chat::tools
