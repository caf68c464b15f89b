#include "deid/line_break_join.h"

#include <gtest/gtest.h>

#include "deid/name_matcher.h"
#include "deid/text_fold.h"

namespace mireudam::deid {
namespace {

// The spans come from a real matcher over the folded copy, as the chat context finds them.
std::string joined(std::string_view text, const std::vector<std::string>& names) {
  const std::string normalized = normalize_for_masking(text);
  auto matcher = build_name_matcher(names);
  EXPECT_TRUE(matcher && *matcher);
  return join_names_across_line_breaks(normalized,
                                       find_name_spans_in_normalized(**matcher, normalized));
}

TEST(LineBreakJoinTest, JoinsOnlyNamesThatALineBreakSplits) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {"line feed inside the name", "홍길\n동은 발표했다", "홍길동은 발표했다"},
      {"CR LF and a space after it; the space before it stays", "홍 길\r\n 동", "홍 길동"},
      {"a name within one line is left alone", "홍 길동과\n친구", "홍 길동과\n친구"},
      {"text between and after the spans is copied", "가\n나 홍길\n동, 다\n라", "가\n나 홍길동, 다\n라"},
      {"two broken names", "홍\n길동 그리고 홍길\r\n동", "홍길동 그리고 홍길동"},
      {"no name at all", "줄\n바꿈", "줄\n바꿈"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joined(c.text, {"홍길동"}), c.expected);
  }
}

TEST(LineBreakJoinTest, ARunAtTheEndOfASpanIsDropped) {
  // A span is a byte range handed in; white space it ends with never survives the join.
  const std::string text = "홍길\n동 \n끝";
  EXPECT_EQ(join_names_across_line_breaks(text, {{0, text.find("끝")}}), "홍길동끝");
  EXPECT_EQ(join_names_across_line_breaks(text, {}), text);
}

}  // namespace
}  // namespace mireudam::deid
