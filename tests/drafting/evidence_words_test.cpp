/*
 * Checks the word-level helpers that decide whether a sentence is backed by evidence, specific, or
 * only a list of trait labels. evidence_text gives the joined, folded text that unsupported_terms
 * searches, while evidence_tokens gives the words that make a sentence specific. The tests feed
 * each helper directly with tables of sentences and share one set of built-in rules.
 */
#include "drafting/checks/internal/evidence_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/catalog_years.h"
#include "text/text_compare.h"

namespace mireudam::ai::checks {
namespace {

using Words = std::vector<std::string>;

// The static pointer keeps the rules alive for the whole run, so the returned reference stays
// valid.
const storage::CheckRules& rules() {
  static const auto builtin = storage::builtin_check_rules_for_year(2026);
  return *builtin;
}

// A teacher's note and a student's reflection.
std::vector<EvidenceNote> two_notes() {
  EvidenceNote teacher;
  teacher.id = "E1";
  teacher.activity = "학급 회의";
  teacher.date = "2025-11-02";
  teacher.observation = "안건을 정리함";
  teacher.quote = "좋아요";
  teacher.role = "서기";
  teacher.change = storage::NoteChange{"망설임", "발표"};
  teacher.trait_tags = {"책임"};
  EvidenceNote reflection;
  reflection.id = "E2";
  reflection.activity = "독서 감상문";
  // The month has one digit, so date_label gives nothing for this note and no date appears in the
  // joined text.
  reflection.date = "2025-3-14";
  reflection.observation = "주인공의 선택을 비판함";
  reflection.quote = "나라면";
  reflection.artifact = "감상문";
  reflection.change = storage::NoteChange{"처음엔", "지금은"};
  reflection.trait_tags = {"성찰"};
  reflection.source_type = "reflection";
  return {teacher, reflection};
}

TEST(EvidenceWordsTest, DateLabel) {
  struct Case {
    const char* date;
    const char* label;
  };
  // Only the shape is checked: four ASCII digits, a hyphen and two digits. The day may be missing,
  // a leading zero is dropped, and month 00 passes as 0월 because the range is not tested.
  const Case kCases[] = {
      {"2025-03-14", "2025년 3월"},
      {"2025-11-02", "2025년 11월"},
      {"2025-00-01", "2025년 0월"},
      {"2025-11", "2025년 11월"},
      {"2025-3-14", ""},
      {"2025/03/14", ""},
      {"２０２５-03", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(date_label(c.date), c.label);
  }
}

// The teacher's note gives activity, date, role, observation, quote, change and tag. The
// reflection gives only activity, artifact and tag, so the student's own statements cannot support
// a claim, though their words still appear among the tokens.
TEST(EvidenceWordsTest, StudentWrittenTextsStayOutOfTheEvidenceTextButGiveTokens) {
  const auto notes = two_notes();
  EXPECT_EQ(evidence_text(notes, {"토론왕", "Q&A"}),
            "학급회의2025년11월서기안건을정리함좋아요망설임발표책임"
            "독서감상문감상문성찰토론왕qa");
  // The tokens come sorted and without repeats: 감상문 is in both the activity and the artifact but
  // is listed once.
  EXPECT_EQ(evidence_tokens(notes, rules()), (Words{"감상문", "나라면", "독서", "망설", "비판",
                                                    "서기", "안건", "좋아요", "주인공", "처음엔"}));
  EXPECT_EQ(evidence_text({}, {}), "");
  EXPECT_TRUE(evidence_tokens({}, rules()).empty());
}

TEST(EvidenceWordsTest, TokensDropNumbersAllowedLatinWordsAndRepeats) {
  std::vector<EvidenceNote> notes(3);
  notes[0].activity = "발표회 PPT 3장";
  notes[1].observation = "발표회에서 SW 2025 설명";
  notes[2].quote = "발표회가 x 좋았음";
  // 발표회 appears bare, with 에서 and with 가, and ends up as one token. Latin words are folded to
  // lower case.
  EXPECT_EQ(evidence_tokens(notes, rules()), (Words{"sw", "발표회", "좋았"}));
}

TEST(EvidenceWordsTest, UnsupportedTerms) {
  struct Case {
    const char* name;
    const char* sentence;
    const char* evidence;  // folded with the source text, before the jamo form is taken
    Words terms;
  };
  // Matches ignore case, but a term is reported as the sentence writes it. A word of three
  // characters may lose its last one to match, so 주인 supports 주인공 while 주 does not. Particles come
  // off in layers, 이번에도 to 이번, but the last word stays whole, or 장기자랑 would lose its 랑.
  const Case kCases[] = {
      {"all in the evidence", "2025년 11월 학급회의에서 발표함.", "학급회의2025년11월", {}},
      {"final consonant differs", "만듦을 발표했다.", "만들기", {}},
      {"latin and nouns", "SW와 AI를 활용한 로봇을 조립함", "조립", {"SW", "로봇"}},
      {"latin in the evidence", "SW를 씀", "sw", {}},
      {"one word once", "로봇을 만들고 로봇을 고침", "", {"로봇"}},
      {"without the last character", "주인공을 봄", "주인", {}},
      {"short word, no shortening", "주인공을 봄", "주", {"주인공"}},
      {"stop words", "학생이 성실히 참여", "", {}},
      {"number not in the evidence", "3회 참여", "", {"3"}},
      {"outer after inner, last word whole", "이번에도 장기자랑", "", {"이번", "장기자랑"}},
      {"nominal ending", "기록하였음을 밝힘", "", {"기록"}},
      {"empty", "", "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsupported_terms(c.sentence, c.evidence, text::decompose_jamo(c.evidence), rules()),
              c.terms);
  }
}

TEST(EvidenceWordsTest, SpecificSentences) {
  struct Case {
    const char* sentence;
    bool specific;
  };
  const Case kCases[] = {
      {"3번째 발표에서", true},    // any digit, in the evidence or not
      {"방학 동안 노력함", true},  // a time word
      {"토론왕답게 말함", true},   // a keyword
      {"로봇을 소개함", true},     // an evidence token
      {"성실히 노력하는 모습을 보임", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sentence);
    // The empty keyword is there on purpose: an empty string is found in every text, so without
    // skipping it the general sentences would count as specific.
    EXPECT_EQ(is_specific_sentence(c.sentence, {"로봇"}, {"", "토론왕"}, rules()), c.specific);
  }
}

TEST(EvidenceWordsTest, KeywordsUsedKeepOrderAndRepeats) {
  // Case is ignored, yet each keyword is returned in its given spelling, so AI and ai both appear.
  // Repeats stay, unlike in evidence_tokens, and the empty keyword is passed over.
  EXPECT_EQ(keywords_used("토론과 AI 활용", {"AI", "토론", "", "ai", "독서", "토론"}),
            (Words{"AI", "토론", "ai", "토론"}));
  EXPECT_TRUE(keywords_used("", {"AI"}).empty());
}

TEST(EvidenceWordsTest, TraitLabelOnlySentences) {
  struct Case {
    const char* sentence;
    bool specific;
    std::optional<Words> labels;
  };
  // Labels are returned only if the sentence is not specific, has at least one label and closes
  // with a trait ending. They come in bare form: 책임감을 yields 책임. Otherwise there is no value,
  // which differs from an empty list.
  const Case kCases[] = {
      {"배려와 책임감을 보임.", false, Words{"배려", "책임"}},
      {"배려와 책임감을 보임.", true, std::nullopt},
      {"배려하며 친구를 도움", false, std::nullopt},         // the last word is no trait ending
      {"꾸준히 노력하는 모습을 보임", false, std::nullopt},  // no label
      {"협업 능력이 드러남", false, Words{"협업", "능력"}},
      {"", false, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(trait_label_only(c.sentence, c.specific, rules()), c.labels);
  }
}

}  // namespace
}  // namespace mireudam::ai::checks
