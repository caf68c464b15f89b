/*
 * Checks how a record text is cut into sentences: at line breaks, and after one or more closing
 * marks when white space follows. The marks stay with their sentence, the ends are trimmed and
 * empty pieces are dropped, so blank text gives an empty list. The white space that counts is a
 * fixed set, narrower than Unicode's: U+3000 after a mark cuts, U+2003 does not.
 */
#include "text/sentence_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::text {
namespace {

using Sentences = std::vector<std::string>;

TEST(SentenceSplitTest, SplitRecordSentences) {
  struct Case {
    const char* name;
    std::string text;
    Sentences expected;
  } const kCases[] = {
      {"two sentences", "활동에 참여함. 발표를 잘함.", {"활동에 참여함.", "발표를 잘함."}},
      {"a decimal point does not break", "점수는 3.5점임. 좋음", {"점수는 3.5점임.", "좋음"}},
      {"CR LF closes once", "첫째\r\n둘째", {"첫째", "둘째"}},
      {"a lone CR or LF breaks without a mark", "가\r나\n다", {"가", "나", "다"}},
      {"only white space and line breaks", " \r\n \u3000\n", {}},
      {"empty", "", {}},
      {"a mark before a letter", "끝났다.다음", {"끝났다.다음"}},
      {"a mark before U+3000", "끝났다.\u3000다음", {"끝났다.", "다음"}},
      {"a mark before U+2003 em space", "끝났다.\u2003다음", {"끝났다.\u2003다음"}},
      {"marks in a row", "정말?! 그래", {"정말?!", "그래"}},
      {"ideographic full stop", "가。나", {"가。나"}},
      {"ideographic full stop at the end", "가。", {"가。"}},
      {"ellipsis and full-width marks do not break", "가… 나！ 다", {"가… 나！ 다"}},
      {"trimmed of the record white space", "\t\u00A0 가. \u2028나\u2029", {"가.", "나"}},
      {"U+FEFF is an ordinary character", "\uFEFF가. \uFEFF", {"\uFEFF가.", "\uFEFF"}},
      {"vertical tab and form feed after a mark", "가.\v나.\f다", {"가.", "나.", "다"}},
  };
  // The comparison covers the order and number of the sentences too, so an empty piece between CR
  // and LF would fail the CR LF case.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_record_sentences(c.text), c.expected);
  }
}

}  // namespace
}  // namespace mireudam::text
