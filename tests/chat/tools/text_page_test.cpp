// Paging a text by lines under a character budget, and the previews of a list of texts.
#include "chat/tools/text_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::chat::tools {
namespace {

// Pins how a text is served page by page and how a list of texts is shortened for preview. Each
// table row gives a start line, counted from 0, and a budget in characters, and compares the page
// byte for byte. Where lines remain, the page ends with a hint whose number is the next start
// line, which the second test follows from page to page until no hint comes.
TEST(TextPageTest, PagesByLinesUnderTheBudget) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t from;
    std::size_t budget;
    std::string page;
  };
  // Longer than the 9000 budget used with it, so the line must be cut when it opens a page but
  // left for the next page when it comes later.
  const std::string long_line(12000, 'x');
  const std::vector<Case> cases = {
      {"two lines fill a budget of four", "a\nb\nc", 0, 4, "a\nb\n…(이어 읽으려면 from=2)"},
      {"the rest from the hint", "a\nb\nc", 2, 4, "c\n"},
      {"a carriage return stays in its line", "a\r\nb", 0, 100, "a\r\nb\n"},
      {"an over-long first line is cut, with the hint", long_line + "\nnext", 0, 9000,
       std::string(9000, 'x') + "\n…(이어 읽으려면 from=1)"},
      {"an over-long only line is cut, no hint", long_line, 0, 9000, std::string(9000, 'x') + "\n"},
      {"an over-long line later ends the page", "a\n" + long_line, 0, 9000,
       "a\n…(이어 읽으려면 from=1)"},
      {"past the end", "a\nb", 2, 100, ""},
      {"far past the end", "a\nb", 1000, 100, ""},
      {"characters, not bytes", "가나\n다라\n마", 0, 6, "가나\n다라\n…(이어 읽으려면 from=2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_text_page(c.text, c.from, c.budget), c.page) << c.what;
  }
}

// The longest line has 36 * 3 = 108 dashes, far under 500, so no line is cut and the pages must
// add up to the whole text.
TEST(TextPageTest, PagesFollowOneAnotherWithoutGapOrRepeat) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    if (i > 0) text += '\n';
    text += "줄" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37) * 3, '-');
  }
  std::string joined;
  std::size_t from = 0;
  // The bound stops a hint that never advances from looping forever; the comparison at the end
  // would then fail.
  for (int guard = 0; guard < 100; ++guard) {
    std::string page = read_text_page(text, from, 500);
    const std::size_t hint = page.find("…(이어 읽으려면 from=");
    if (hint == std::string::npos) {
      joined += page;
      break;
    }
    joined += page.substr(0, hint);
    // stoul stops at the closing bracket after the number.
    from = std::stoul(page.substr(hint + std::string("…(이어 읽으려면 from=").size()));
  }
  EXPECT_EQ(joined, text + "\n");
}

// An empty text keeps its place as an empty preview, so positions still match the input.
TEST(TextPageTest, PreviewsTheFirstTextsCutShort) {
  const std::vector<std::string> three = {"하나", std::string(250, 'a'), ""};
  EXPECT_EQ(preview_texts(three, 12),
            (std::vector<std::string>{"하나", std::string(200, 'a'), ""}));
  std::vector<std::string> many(15, "문단");
  EXPECT_EQ(preview_texts(many, 12).size(), 12u);
  EXPECT_EQ(preview_texts(many, 0), std::vector<std::string>{});
}

}  // namespace
}  // namespace mireudam::chat::tools
