/*
 * Covers the comparison of a drafted text with other students' texts. split_sentences() cuts a
 * text into sentences, normalize_for_compare() reduces one to the characters that count, and
 * shared_sentences() reports the sentences whose reduced form also occurs in another text. The
 * last tests cover the collection of opening words and sentence endings, including the limits on
 * both lists.
 */
#include "chat/text/internal/shared_sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireudam::chat {
namespace {

using Texts = std::vector<std::string>;

// A sentence needs at least one character before its terminator, and a space counts. "..."
// therefore gives nothing, while "  ..." gives "." once the spaces are trimmed. Left-over
// terminators are skipped, as after "정말?", and the dot in 3.5 ends a sentence too.
TEST(SplitSentencesTest, EndsASentenceAtTheFirstTerminator) {
  struct Case {
    std::string text;
    Texts expected;
  } const kCases[] = {
      {"활동에 참여함. 발표를 맡음", {"활동에 참여함.", "발표를 맡음"}},
      {"...", {}},
      {"   \t ", {}},
      {"", {}},
      {"  ...", {"."}},
      {"점수가 3.5점임.", {"점수가 3.", "5점임."}},
      {"정말?! 그렇다.", {"정말?", "그렇다."}},
      {"첫 줄임。둘째 줄임… 끝", {"첫 줄임。둘째 줄임… 끝"}},
      {"줄을\n바꿈. 다음", {"줄을\n바꿈.", "다음"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_sentences(c.text), c.expected);
  }
}

TEST(SharedSentencesTest, FindsSentencesThatDifferOnlyInSpacesAndPunctuation) {
  EXPECT_EQ(normalize_for_compare("모둠 발표에서, 자료를 정리함."), "모둠발표에서자료를정리함");
  const Texts others = {"다른 문장임. 모둠 발표에서 자료를 정리함"};
  // The sentence is returned as the first text writes it, comma and full stop included, not in its
  // normalised form.
  EXPECT_EQ(shared_sentences("처음임. 모둠 발표에서, 자료를 정리함. 끝임.", others),
            (Texts{"모둠 발표에서, 자료를 정리함."}));

  // Eleven characters never count, even when equal; twelve do.
  EXPECT_EQ(shared_sentences("가나다라마바사아자차카.", {"가나다라마바사아자차카."}), Texts{});
  // Length is measured after normalising: with its full stop the sentence above has twelve
  // characters and still does not count.
  EXPECT_EQ(shared_sentences("가나다라마바사아자차카타.", {"가나다라마바사아자차카타"}),
            (Texts{"가나다라마바사아자차카타."}));
}

TEST(SharedSentencesTest, ReportsEachOccurrenceOfTheText) {
  const std::string sentence = "모둠 발표에서 자료를 정리함.";
  EXPECT_EQ(shared_sentences(sentence + " " + sentence, {sentence}), (Texts{sentence, sentence}));
  // Repeated within the text alone is not shared.
  EXPECT_EQ(shared_sentences(sentence + " " + sentence, {"다른 글임."}), Texts{});
  EXPECT_EQ(shared_sentences(sentence, {}), Texts{});
  EXPECT_EQ(shared_sentences(sentence, {"   ", ""}), Texts{});
  // Upper and lower case differ. The normalised sentence has 21 letters, so length is not what
  // keeps it out.
  EXPECT_EQ(shared_sentences("Group Presentation Done.", {"group presentation done."}), Texts{});
}

TEST(SharedSentencesTest, ChecksAWholeClassInOnePass) {
  Texts others;
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    // The number makes each sentence distinct, so 2000 results mean that each one was matched.
    const std::string sentence = "학생 " + std::to_string(i) + "번이 모둠 발표에서 자료를 정리함.";
    others.push_back(sentence + " 다른 장면도 있음.");
    text += sentence + " ";
  }
  EXPECT_EQ(shared_sentences(text, others).size(), 2000u);
}

TEST(OpenersAndEndingsTest, CollectsFirstWordsAndLastTwoWords) {
  // Openers come from every sentence, without punctuation or repeats, so "학급," adds nothing to
  // "학급". Endings come from the last sentence of each text and keep their full stop; a one-word
  // sentence gives that word.
  const auto got = collect_openers_and_endings({
      "학급 회의에서 의견을 냄. 참여함. 학급, 행사를 준비함.",
      "체육대회에서 응원을 이끌며 반을 하나로 모음",
      "",
      "참여함.",
  });
  EXPECT_EQ(got.openers, (Texts{"학급", "참여함", "체육대회에서"}));
  EXPECT_EQ(got.endings, (Texts{"행사를 준비함.", "하나로 모음", "참여함."}));
}

TEST(OpenersAndEndingsTest, KeepsTheFirstTwentyFourOpenersAndTwelveEndings) {
  Texts texts;
  for (int i = 0; i < 30; ++i) {
    // Each text gives two openers and one ending. The 24 openers are therefore used up by texts 0
    // to 11, the last being 끝11, and the twelve endings come from the same texts.
    texts.push_back("시작" + std::to_string(i) + " 문장임. 끝" + std::to_string(i) + " 말임.");
  }
  const auto got = collect_openers_and_endings(texts);
  ASSERT_EQ(got.openers.size(), 24u);
  EXPECT_EQ(got.openers[0], "시작0");
  EXPECT_EQ(got.openers[1], "끝0");
  EXPECT_EQ(got.openers[23], "끝11");
  ASSERT_EQ(got.endings.size(), 12u);
  EXPECT_EQ(got.endings[11], "끝11 말임.");
}

}  // namespace
}  // namespace mireudam::chat
