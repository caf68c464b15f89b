// The Hangul key, the jamo sequence and its distance, and the label vocabulary matched exactly,
// with one misread letter part, or (for two syllables) two.
#include "scan/fields/label_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scan/fields/hangul_key.h"

namespace mireudam::scan {
namespace {

// Checks the text helpers behind label recognition, then the label lookup itself. Keys drop
// whatever is not a composed syllable, while the jamo sequence keeps other characters in place.
// The distances shown here explain the matching table at the end, where a misread word is accepted
// or refused by how many letter parts differ.
TEST(HangulKeyTest, KeysAndJamo) {
  EXPECT_EQ(hangul_only("2학년 3반 (가)"), "학년반가");
  EXPECT_EQ(hangul_only("ABC 123"), "");
  EXPECT_EQ(hangul_only("\u1112\u1161\u11AB"), "");  // conjoining jamo, not composed
  EXPECT_EQ(hangul_only("성 명:"), "성명");
  EXPECT_EQ(hangul_jamo("이름"), U"ㅇㅣㄹㅡㅁ");
  // A double final consonant stays one element, so misreading it costs one edit, not two.
  EXPECT_EQ(hangul_jamo("앉"), U"ㅇㅏㄵ");
  EXPECT_EQ(hangul_jamo("닭"), U"ㄷㅏㄺ");
  EXPECT_EQ(hangul_jamo("a가"), U"aㄱㅏ");
  EXPECT_EQ(hangul_jamo("힣"), U"ㅎㅣㅎ");
  EXPECT_EQ(jamo_edit_distance(U"ㅇㅣㄹㅡㅁ", U""), 5u);
  EXPECT_EQ(jamo_edit_distance(U"", U"ㄱㅏ"), 2u);
  EXPECT_EQ(jamo_edit_distance(hangul_jamo("이름"), hangul_jamo("이룸")), 1u);
  // Three parts differ (ㅅㅐㅇ against ㅂㅓㄴ), which is why 학생 finds no label below although
  // two-syllable words may differ in two.
  EXPECT_EQ(jamo_edit_distance(hangul_jamo("학생"), hangul_jamo("학번")), 3u);
}

// Order is part of the contract: a misread text close to several labels gets the earlier one.
TEST(LabelWordsTest, TheVocabularyHasItsTwentySevenWordsInSearchOrder) {
  const auto words = label_vocabulary();
  ASSERT_EQ(words.size(), 27u);
  EXPECT_EQ(words.front().word, "이름");
  EXPECT_EQ(words[11].word, "번호");
  EXPECT_EQ(words[16].word, "반");
  EXPECT_EQ(words.back().word, "학부모");
  EXPECT_EQ(words.back().kind, LabelKind::Private);
}

TEST(LabelWordsTest, TextsMatchLabelsExactlyOrFuzzily) {
  using K = LabelKind;
  struct Case {
    const char* text;
    std::optional<LabelMatch> match;
  };
  // The third member is true for a lone syllable without a colon or bracket after it, and the
  // fourth marks a misread match. 아른 differs from 이름 in two parts, ㅏ for ㅣ and ㄴ for ㅁ.
  const Case kCases[] = {
      {"번", LabelMatch{"번", K::Number, true, false}},
      {"번:", LabelMatch{"번", K::Number, false, false}},
      {"반(", LabelMatch{"반", K::ClassInfo, false, false}},
      {"반）", LabelMatch{"반", K::ClassInfo, false, false}},
      {"반 ", LabelMatch{"반", K::ClassInfo, true, false}},
      {"번.", LabelMatch{"번", K::Number, true, false}},
      {"번;", LabelMatch{"번", K::Number, true, false}},
      {"성 명", LabelMatch{"성명", K::Name, false, false}},
      {"성명:", LabelMatch{"성명", K::Name, false, false}},
      {"학년 반", LabelMatch{"학년반", K::ClassInfo, false, false}},
      {"이룸", LabelMatch{"이름", K::Name, false, true}},
      {"학벙", LabelMatch{"학번", K::Number, false, true}},
      {"핵년", LabelMatch{"학년", K::ClassInfo, false, true}},
      {"소솟", LabelMatch{"소속", K::ClassInfo, false, true}},
      {"섬명", LabelMatch{"성명", K::Name, false, true}},  // before 서명 in the search order
      {"아른", LabelMatch{"이름", K::Name, false, true}},  // the second pass
      {"주민등록번호", LabelMatch{"주민등록번호", K::Private, false, false}},
      {"학생", std::nullopt},
      {"성명(한글)", std::nullopt},
      {"보호자(부)", std::nullopt},
      {"주민번호", std::nullopt},
      {"123", std::nullopt},
      {"", std::nullopt},
      {"가나다라마", std::nullopt},  // no label has five syllables
      {"벤", std::nullopt},          // one syllable matches only exactly
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(match_label_word(c.text), c.match);
  }
}

}  // namespace
}  // namespace mireudam::scan
