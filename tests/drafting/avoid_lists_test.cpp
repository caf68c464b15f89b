/*
 * Checks how phrases, openers, closers and trait orders to avoid are gathered from a student's own
 * earlier sentences and from classmates' texts, and how names are then masked in them. The first
 * tests call compute_avoid_lists with small rules built here, so their results do not depend on
 * the built-in ones. The masking tests need a stored student, whose mask terms come from the
 * fixture's store. What cannot be masked must be left out and logged without the text itself.
 */
#include "drafting/internal/avoid_lists.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "domain/mask_context.h"
#include "seal_fixture.h"

namespace mireudam::ai::pipeline::test {
namespace {

using Strings = std::vector<std::string>;

// A short set of word endings and generic words; the expected lists below depend on exactly these
// entries.
storage::CheckRules rules() {
  storage::CheckRules r;
  r.suffixes = {"에서", "으로", "을", "를", "함", "에"};
  r.generic = {"활동", "적극적", "참여"};
  return r;
}

ClassmateText classmate(std::string id, Strings sentences, Strings tokens = {}) {
  ClassmateText entry;
  entry.student_id = std::move(id);
  entry.sentences = std::move(sentences);
  entry.tokens = std::move(tokens);
  return entry;
}

// A phrase is listed when two classmates share it or when it consists of generic words. "적극적 활동"
// comes from one classmate but is generic throughout, while "활동 태도" is not. Openers and closers
// need no second classmate.
TEST(AvoidListsTest, PhrasesOfTwoClassmatesOrGenericWordsOnly) {
  const auto lists = compute_avoid_lists(
      {},
      {classmate("a", {"협동 학습을 주도하며 의견을 조율함.", "적극적 활동 태도."}),
       classmate("b", {"협동 학습을 주도하며 발표함."})},
      "", {}, rules());
  EXPECT_EQ(lists.phrases, (Strings{"협동 학습을", "학습을 주도하며", "적극적 활동"}));
  EXPECT_EQ(lists.openers, (Strings{"협동", "적극적"}));
  EXPECT_EQ(lists.closers, (Strings{"조율함", "태도", "발표함"}));
}

TEST(AvoidListsTest, WhatTheOwnEvidenceOrAClassmatesNotesGroundStaysOut) {
  const auto lists = compute_avoid_lists(
      {},
      {classmate("a", {"과학실험에서 협동 학습을 이끎.", "3회 봉사 활동을 함.", "가나 다라 가나 다라마."},
                 {"과학실험", "x"}),
       classmate("b", {"과학실험에서 협동 학습을 이끎.", "3회 봉사 활동을 함.", "가나 다라 가나 다라마."})},
      "협동 학습을 이끎", {}, rules());
  // Both classmates wrote these phrases, but the student's own evidence contains them too, so they
  // must stay usable.
  EXPECT_EQ(std::count(lists.phrases.begin(), lists.phrases.end(), "협동 학습을"), 0);
  EXPECT_EQ(std::count(lists.phrases.begin(), lists.phrases.end(), "학습을 이끎"), 0);
  // The token belongs to classmate a only, yet it keeps the phrase out although b wrote it as
  // well. Phrases with digits are left out too.
  for (const std::string& phrase : lists.phrases) {
    EXPECT_EQ(phrase.find("과학실험"), std::string::npos) << phrase;
    EXPECT_EQ(phrase.find("3회"), std::string::npos) << phrase;
  }
  EXPECT_EQ(std::count(lists.phrases.begin(), lists.phrases.end(), "가나 다라"), 0);
  EXPECT_EQ(std::count(lists.phrases.begin(), lists.phrases.end(), "다라 가나"), 0);
  EXPECT_EQ(std::count(lists.phrases.begin(), lists.phrases.end(), "가나 다라마"), 1);
  // The other two sentences open with the grounded word plus an ending and with a number, so only
  // this opener is left.
  EXPECT_EQ(lists.openers, (Strings{"가나"}));
}

TEST(AvoidListsTest, OwnEarlierSentencesComeFirstAndTheCapsHold) {
  Strings many;
  for (int i = 0; i < 25; ++i) many.push_back("낱말" + std::to_string(100 + i) + "x 끝.");
  Strings phrases_a;
  // Both classmates get the same 61 sentences, so only the digits can keep these phrases out.
  for (int i = 0; i < 61; ++i) {
    const std::string s = "가" + std::to_string(1000 + i) + "나 다" + std::to_string(1000 + i) + "라.";
    phrases_a.push_back(s);
  }
  const auto capped = compute_avoid_lists({}, {classmate("a", phrases_a), classmate("b", phrases_a),
                                               classmate("c", many)},
                                          "", {}, rules());
  EXPECT_EQ(capped.phrases.size(), 0u) << "digits keep classmate words out";

  Strings words_a;
  for (int i = 0; i < 61; ++i) {
    std::string w1, w2;
    for (int k = 0; k < 3; ++k) {
      // Letters replace digits to make 61 distinct first words: the start repeats after 26 steps,
      // but the last letter then moves on, so 0 gives "abca" and 26 gives "abcb". One more than
      // the cap of 60 shows the cut.
      w1 += static_cast<char>('a' + (i + k) % 26);
      w2 += static_cast<char>('a' + (i * 7 + k) % 26);
    }
    words_a.push_back(w1 + std::string(1, static_cast<char>('a' + i / 26)) + " " + w2 + "q 끝.");
  }
  const auto sixty = compute_avoid_lists({}, {classmate("a", words_a), classmate("b", words_a)}, "",
                                         {}, rules());
  EXPECT_EQ(sixty.phrases.size(), 60u);
  EXPECT_EQ(sixty.openers.size(), 20u);

  // The student's own opener comes before the classmate's. "성실하게 임함" has only one classmate behind
  // it and is not listed.
  const auto own = compute_avoid_lists({"활동에 참여함."}, {classmate("a", {"성실하게 임함."})},
                                       "", {}, rules());
  EXPECT_EQ(own.openers, (Strings{"활동에", "성실하게"}));
  EXPECT_EQ(own.phrases, (Strings{"활동에 참여함"}));
}

TEST(AvoidListsTest, EqualCountsFollowFirstAppearanceAndRunsAreIdentical) {
  const std::vector<ClassmateText> classmates = {classmate("a", {"하늘빛 노래.", "가을빛 노래."}),
                                                 classmate("b", {"바다빛 노래."})};
  const auto first = compute_avoid_lists({}, classmates, "", {"성실 → 배려", "성실 → 배려", "협업"},
                                         rules());
  // The openers occur once each. Classmate a's come before b's, but a's own two stand in the order
  // of the words and not of the sentences.
  EXPECT_EQ(first.openers, (Strings{"가을빛", "하늘빛", "바다빛"}));
  EXPECT_EQ(first.closers, (Strings{"노래"}));
  EXPECT_EQ(first.trait_orders, (Strings{"성실 → 배려", "협업"}));
  // Repeated runs would expose an order that depends on an unordered container or other varying
  // state.
  for (int run = 0; run < 20; ++run) {
    EXPECT_EQ(compute_avoid_lists({}, classmates, "", {"성실 → 배려", "성실 → 배려", "협업"},
                                  rules()),
              first);
  }
}

class AvoidMaskingTest : public SealFixture {
 protected:
  // Dereferences the lookup, so the fixture's store must hold S1.
  deid::StudentMaskTerms terms() {
    return domain::build_student_mask_context(*store_, *store_->get_student("S1"));
  }
};

// Masking can fail for a single entry; that entry is dropped and the rest of the list stays.
// Duplicates are removed after masking, since two different openers can become the same text.
TEST_F(AvoidMaskingTest, MasksAllListsAndDropsWhatCannotBeMasked) {
  log::ScopedCapture capture;
  AvoidLists lists;
  lists.phrases = {"이서연의 발표", "가최-하늘 함께", "협동 학습을"};
  lists.openers = {"서연이", "이서연이"};
  lists.trait_orders = {"성실 → 배려"};
  const AvoidLists masked = mask_avoid_lists(lists, terms());
  ASSERT_EQ(masked.phrases.size(), 2u);
  EXPECT_EQ(masked.phrases[1], "협동 학습을");
  EXPECT_EQ(masked.phrases[0].find("서연"), std::string::npos);
  EXPECT_EQ(masked.openers.size(), 1u) << "two openers that masking made equal";
  EXPECT_EQ(masked.trait_orders, (Strings{"성실 → 배려"}));
  EXPECT_TRUE(capture.contains("피할 표현 일부의 이름을 가리지 못해 목록에서 뺐습니다"));
  EXPECT_TRUE(capture.contains("dropped=1")) << capture.lines().back();
  // The log may give the number of dropped entries but not the name that could not be masked.
  for (const std::string& line : capture.lines()) EXPECT_EQ(line.find("하늘"), std::string::npos);

  const AvoidLists clean = mask_avoid_lists({{"협동 학습을"}, {}, {}, {}}, terms());
  EXPECT_EQ(clean.phrases, (Strings{"협동 학습을"}));
}

// One sentence that cannot be masked removes that classmate's whole entry. A name that can be
// masked does not, and an entry without sentences is kept.
TEST_F(AvoidMaskingTest, ClassmateTextsThatCannotBeMaskedAreLeftOut) {
  log::ScopedCapture capture;
  const auto kept = maskable_classmate_texts(
      {classmate("S2", {"이서연은 발표함."}), classmate("S3", {"가최-하늘과 놂."}),
       classmate("S4", {})},
      terms());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].student_id, "S2");
  EXPECT_EQ(kept[1].student_id, "S4");
  EXPECT_TRUE(capture.contains("다른 학생의 글에서 이름을 가리지 못해 피할 표현에서 뺐습니다"));
  // The log identifies the omitted classmate by student id.
  EXPECT_TRUE(capture.contains("S3"));
}

}  // namespace
}  // namespace mireudam::ai::pipeline::test
