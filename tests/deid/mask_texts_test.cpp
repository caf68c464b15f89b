/*
 * Runs whole texts through masking and compares the exact texts and rows, using a class of five
 * students whose given names collide and smaller rosters built inside single tests. A call either
 * gives every text masked, with rows that say what each placeholder stands for, or fails as a
 * whole with an error kind. Some tests go below that call, to the table, to single masking steps
 * and to the protection tokens that stand in for placeholders while the steps run; output of those
 * steps must have its tokens restored before it is compared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/log_capture.h"
#include "deid/mask_table.h"
#include "deid/name_rules.h"
#include "deid/replacement_state.h"
#include "deid/scrub.h"

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;
using K = ReplacementKind;

// Five students of one class; the first is the request's own student. 박민준 and 최민준 share a
// given name, and 정철수 shares his with the target.
class FiveStudentsTest : public ::testing::Test {
 protected:
  FiveStudentsTest() {
    // The source keeps pointers into people_, so that vector must be filled before this loop and
    // never change size afterwards; being const and declared before source_, it outlives them.
    for (const PersonTerm& person : people_) source_.persons.push_back(&person);
    source_.target = 0;
    source_.preset_aliases = {"학생A"};
    source_.given_name_persons = {true, true, true, true, true};
    // Labels count from zero, so 1 makes 학생B the first free one, after the preset 학생A of the
    // target.
    source_.first_label_index = 1;
    source_.teacher_names = {"박지성"};
    source_.school_name = "한빛고등학교";
    // The spaces around the code are trimmed, as 20315 is found without them, and the empty code
    // matches nothing.
    source_.student_codes = {" 20315 ", ""};
    // The blank term takes no number, but the repeated "a" does although it masks as "A": A is
    // [기타1], b is [기타2], a uses up 3, and C becomes [기타4].
    source_.extra_terms = {"A", " ", "b", "a", "C"};
    for (const PersonTerm& person : people_) {
      for (std::string& form : student_name_forms(person)) names_.push_back(std::move(form));
    }
  }

  Result<MaskedTexts, MaskError> mask(const Strings& texts) {
    return mask_texts(texts, source_, names_);
  }
  // The rows that counted something, for checks that do not care about the registered ones.
  static std::vector<Replacement> counted(const std::vector<Replacement>& rows) {
    std::vector<Replacement> out;
    for (const Replacement& row : rows) {
      if (row.count > 0) out.push_back(row);
    }
    return out;
  }

  const std::vector<PersonTerm> people_{
      {"s1", "김철수", {}}, {"s2", "이영희", {"이영이"}}, {"s3", "박민준", {}},
      {"s4", "최민준", {}}, {"s5", "정철수", {}},
  };
  MaskSource source_;
  Strings names_;
};

TEST_F(FiveStudentsTest, MasksNamesWithParticlesTitlesAndGivenNames) {
  struct Case {
    const char* name;
    std::string text;
    std::string masked;
    std::vector<Replacement> rows;  // rows with a count
  };
  // Label letters follow the order of names in the text, while rows follow the order of the
  // masking steps: in 「영희가 박민준에게」 the given name comes first and gets 학생B, yet the row of 박민준
  // stands before it. A given name shared by two classmates cannot be credited to either and
  // becomes [이름]; one shared with the target goes to the target.
  const Case kCases[] = {
      {"full names with particle and title",
       "김철수가 이영희님과 왔다",
       "학생A가 학생B님과 왔다",
       {{K::kStudentName, "김철수", "학생A", 1}, {K::kStudentName, "이영희", "학생B", 1}}},
      {"a former name masks as the person",
       "이영이는 왔다",
       "학생B는 왔다",
       {{K::kStudentName, "이영희", "학생B", 1}}},
      {"unseparated names are masked inside words",
       "반장김철수님",
       "반장학생A님",
       {{K::kStudentName, "김철수", "학생A", 1}}},
      {"given name shared by two classmates",
       "민준이가 왔다",
       "[이름]이가 왔다",
       {{K::kGivenName, "민준", "[이름]", 1}}},
      {"given name shared with the target",
       "철수를 불렀다",
       "학생A를 불렀다",
       {{K::kGivenName, "철수", "학생A", 1, {"를 불렀"}}}},
      {"given name before another full name",
       "영희가 박민준에게 말했다",
       "학생B가 학생C에게 말했다",
       {{K::kStudentName, "박민준", "학생C", 1}, {K::kGivenName, "영희", "학생B", 1}}},
      {"given name before a non-particle stays",
       "영희망 철수다 철수도",
       "영희망 철수다 학생A도",
       {{K::kGivenName, "철수", "학생A", 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = mask({c.text});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->texts, Strings{c.masked});
    EXPECT_EQ(counted(result->rows), c.rows);
  }
}

TEST_F(FiveStudentsTest, SeparatedFullNameIsMaskedOnlyAtWordBoundaries) {
  auto table = build_mask_table(source_, {});
  ASSERT_TRUE(table);
  struct Case {
    std::string text;
    std::string masked;
  };
  // Unlike an unbroken name, which is masked even inside 「반장김철수님」, a name with a separator in it
  // needs a word boundary in front and a particle, title or other boundary behind. 장 before 김 and
  // 네 after 철수 each keep the text as it was.
  const Case kCases[] = {
      {"김 철수는", "학생A는"},       {"(김.철수)", "(학생A)"},   {"김-철수님", "학생A님"},
      {"반장김 철수", "반장김 철수"}, {"김 철수네", "김 철수네"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto masked = mask_full_names(*table, c.text);
    ASSERT_TRUE(masked);
    EXPECT_EQ(restore_protection_tokens(*masked, table->state.tokens), c.masked);
  }
}

TEST_F(FiveStudentsTest, MasksSchoolTeacherNumbersCodesAndExtraTermsWithOneTable) {
  // The second text holds near misses: 2031599 contains the code 20315 but runs on, and
  // 010-1234-56789 has one digit too many for a phone number. Both must stay whole.
  const Strings texts{
      "한빛고 박지성 선생님이 전화 010-1234-5678 또는 kim@example.com으로, 주민번호 "
      "900101-1234567을 학번 20315와 함께 받았다.",
      "a와 C, 그리고 B. 2031599와 010-1234-56789는 그대로.",
  };
  auto result = mask(texts);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->texts,
            (Strings{"[학교명] [교사] 선생님이 전화 [전화] 또는 [이메일]으로, 주민번호 "
                     "[주민번호]을 학번 [학번]와 함께 받았다.",
                     "[기타1]와 [기타4], 그리고 [기타2]. 2031599와 010-1234-56789는 그대로."}));
  // Order matters in this comparison. The resident number's row comes before the phone's although
  // the text has the phone first, because rows are added step by step. An extra term's row keeps
  // the spelling of the list, so "B" in the text counts for "b".
  const std::vector<Replacement> expected{
      {K::kStudentName, "김철수", "학생A", 0},  // preset, never mentioned
      {K::kSchool, "한빛고등학교", "[학교명]", 0},
      {K::kSchool, "한빛고", "[학교명]", 1},
      {K::kTeacher, "박지성", "[교사]", 1},
      {K::kRrn, "900101-1234567", "[주민번호]", 1},
      {K::kEmail, "kim@example.com", "[이메일]", 1},
      {K::kPhone, "010-1234-5678", "[전화]", 1},
      {K::kStudentNo, "20315", "[학번]", 1},
      {K::kExtra, "A", "[기타1]", 1},
      {K::kExtra, "C", "[기타4]", 1},
      {K::kExtra, "b", "[기타2]", 1},
  };
  EXPECT_EQ(result->rows, expected);
}

// The given name written alone gets a label of its own, so that it comes back as written.
TEST_F(FiveStudentsTest, OneLabelPerPersonAcrossTextsWithCountsSummed) {
  auto result = mask({"이영희가 왔다", "영희와 이영희"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->texts, (Strings{"학생B가 왔다", "학생C와 학생B"}));
  EXPECT_EQ(counted(result->rows), (std::vector<Replacement>{
                                       {K::kStudentName, "이영희", "학생B", 2},
                                       {K::kGivenName, "영희", "학생C", 1},
                                   }));
}

TEST_F(FiveStudentsTest, MaskedTextMasksToItselfAndTypedLabelsAreReserved) {
  auto first = mask({"김철수와 영희, 한빛고, 010-1234-5678"});
  ASSERT_TRUE(first);
  auto again = mask(first->texts);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->texts, first->texts);
  EXPECT_TRUE(counted(again->rows).empty());

  // 학생B is already written in the text, so 이영희 must skip to 학생C; otherwise one label would stand
  // for two people.
  auto reserved = mask({"학생B가 이영희를 만났다"});
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reserved->texts, Strings{"학생B가 학생C를 만났다"});
}

// mask_texts gives labels after one masking pass; the table's trial masking gives them before.
// Both must give the same texts and rows, also where a preset label is given out again or labels
// are written in the texts.
TEST_F(FiveStudentsTest, LabelsAfterOneMaskingPassMatchTheTrialMasking) {
  struct Case {
    const char* name;
    Strings texts;
    std::vector<std::optional<std::string>> presets;
  };
  // In the third case 박민준 holds 학생B as a preset while numbering also starts at 학생B, so the two
  // roads must settle the clash alike.
  const Case kCases[] = {
      {"given name before the full names", {"영희가 왔다. 박민준, 김철수와 이영희"}, {"학생A"}},
      {"labels over several texts", {"최민준은", "이영이와 박민준", "학생C는 정철수"}, {"학생A"}},
      {"a preset label given out again",
       {"박민준과 이영희, 최민준"},
       {"학생A", std::nullopt, "학생B"}},
      {"misread surname", {"김철수와 빅민준은"}, {}},
      {"no names", {"안녕하세요", ""}, {"학생A"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    source_.preset_aliases = c.presets;
    auto result = mask(c.texts);
    ASSERT_TRUE(result);
    auto table = build_mask_table(source_, c.texts);
    ASSERT_TRUE(table);
    Strings trial;
    for (const std::string& text : c.texts) {
      // Scrubbing adds to the counts in the table's own rows, so every text has to pass through
      // here before the rows are compared below.
      auto masked = scrub_text(*table, text);
      ASSERT_TRUE(masked);
      trial.push_back(restore_protection_tokens(*masked, table->state.tokens));
    }
    EXPECT_EQ(result->texts, trial);
    EXPECT_EQ(result->rows, table->state.rows);
  }
}

TEST(MaskTextsTest, ProtectsPlaceholdersOnlyWhenNothingRunsOn) {
  MaskSource source;
  // 학생B and 학생07 are listed as extra terms, yet stay, because the text has them as complete
  // labels. 학생BCD, 학생0712 and [이름]x run on past a label and are masked as ordinary terms. Numbers
  // go by place in the list, so 1 and 4 are used up without appearing.
  source.extra_terms = {"학생B", "학생BCD", "학생0712", "학생07", "[이름]x"};
  auto result = mask_texts({"학생BCD 학생0712 학생B가 학생07, [이름]x"}, source, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->texts, Strings{"[기타2] [기타3] 학생B가 학생07, [기타5]"});
}

TEST_F(FiveStudentsTest, NameLeftAfterMaskingFailsTheWholeCall) {
  // Only the target's given name counts here, so 영희 is not masked by itself. 「이 영희」 stands at a
  // word boundary and is masked, but 「가이-영희」 does not and is left in two texts, which gives one
  // piece for each occurrence.
  source_.given_name_persons = {true, false, false, false, false};
  log::ScopedCapture capture;
  auto result = mask({"김철수는 왔다", "가이-영희와 이 영희", "가이-영희"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, MaskError::Kind::kLeftOver);
  EXPECT_EQ(result.error().pieces, (Strings{"이-영희", "이-영희"}));
  EXPECT_EQ(result.error().count, 2u);
  // The log tells that and how often, never what.
  EXPECT_TRUE(capture.contains("실명이 남음"));
  for (const std::string& line : capture.lines()) {
    EXPECT_EQ(line.find("영희"), std::string::npos) << line;
  }
}

TEST_F(FiveStudentsTest, TextWithNothingToMaskComesBackNormalised) {
  // The no-break space becomes a plain space and the zero-width space disappears. The empty text
  // keeps its place, so results still line up with the input by index.
  auto result = mask({"안녕\u00A0하세요\u200B", ""});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->texts, (Strings{"안녕 하세요", ""}));
  auto none = mask({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->texts.empty());
  EXPECT_EQ(none->rows.size(), 2u);  // the preset and the school row
}

TEST(MaskTextsTest, EarlierPersonKeepsASharedNameForm) {
  const PersonTerm first{"a", "김철수", {}};
  const PersonTerm second{"b", "김철수2", {}};
  MaskSource source;
  source.persons = {&first, &second};
  // The label order comes from the text, not from the roster: 김철수2 is written first and gets 학생A,
  // though its person is second.
  auto result = mask_texts({"김철수2와 김철수"}, source, {"김철수"});
  ASSERT_TRUE(result);
  // 「김철수」 is a form of both; it stays with the first person.
  EXPECT_EQ(result->texts, Strings{"학생A와 학생B"});
  EXPECT_EQ(result->rows, (std::vector<Replacement>{{K::kStudentName, "김철수2", "학생A", 1},
                                                    {K::kStudentName, "김철수", "학생B", 1}}));
}

TEST(MaskTextsTest, PersonsBeyondTheLabelListShareTheLastLabel) {
  const PersonTerm a{"a", "김가람", {}};
  const PersonTerm b{"b", "이나래", {}};
  const PersonTerm c{"c", "박다솜", {}};
  MaskSource source;
  source.persons = {&a, &b, &c};
  // Index 659 is 학생ZY and 660 is 학생ZZ, the last label, so the third person has none left. Masking
  // still succeeds with a shared label and a log line that must not name the person.
  source.first_label_index = 659;
  log::ScopedCapture capture;
  auto result = mask_texts({"김가람, 이나래, 박다솜"}, source, {"김가람", "이나래", "박다솜"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->texts, Strings{"학생ZY, 학생ZZ, 학생ZZ"});
  EXPECT_TRUE(capture.contains("학생 별칭이 모자라"));
  for (const std::string& line : capture.lines()) {
    EXPECT_EQ(line.find("다솜"), std::string::npos) << line;
  }
}

// Every token reads back as its index, at the ends of the range too; a sequence that only looks
// like one (another character between the marks, a mark changed, cut short) is none.
TEST(MaskTextsTest, ProtectionTokensReadBackAsTheirIndex) {
  ReplacementState state;
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < kProtectionTokenLimit; ++i) {
    auto token = protection_token(state, "[기타" + std::to_string(i) + "]");
    ASSERT_TRUE(token);
    tokens.push_back(std::move(*token));
  }
  // The indexes sit where the UTF-8 bytes of the middle character roll over: 0x3F to 0x40 carries
  // out of the last byte, and 0xFFFF to 0x10000 moves from U+FFFFF to U+100000, which changes the
  // lead byte. The offset 3 below skips the three bytes of 가.
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{0x3F}, std::size_t{0x40},
                              std::size_t{0xFFFF}, std::size_t{0x10000}, kProtectionTokenLimit - 1}) {
    EXPECT_EQ(protection_token_at("가" + tokens[i] + "나", 3), i) << i;
    EXPECT_EQ(restore_protection_tokens(tokens[i], state.tokens), state.tokens[i]);
  }
  // A token is U+E000, one character from U+F0000 to U+10FFFF whose distance from U+F0000 is the
  // index, and U+E001: 3 + 4 + 3 = 10 bytes, so cutting to 9 breaks the closing mark.
  const std::string open = "\xEE\x80\x80";
  const std::string close = "\xEE\x80\x81";
  for (const std::string& fake : {
           open + "\xF3\xAF\xBF\xBF" + close,       // U+EFFFF, below the range
           open + "\xF4\x90\x80\x80" + close,       // beyond U+10FFFF
           open + "\xF3\xB0\x80\x41" + close,       // a broken sequence
           open + "\xF3\xB0\x80\x80" + "\xEE\x80\x82",  // another closing mark
           "\xEE\x80\x81\xF3\xB0\x80\x80" + close,     // another opening mark
           (open + "\xF3\xB0\x80\x80" + close).substr(0, 9),  // cut short
       }) {
    EXPECT_FALSE(protection_token_at(fake, 0)) << ::testing::PrintToString(fake);
  }
}

TEST(MaskTextsTest, RunningOutOfProtectionTokensFailsWithARuleError) {
  ReplacementState state;
  for (std::size_t i = 0; i < kProtectionTokenLimit; ++i) {
    ASSERT_TRUE(protection_token(state, "[기타" + std::to_string(i) + "]"));
  }
  EXPECT_TRUE(protection_token(state, "[기타0]"));  // an existing text needs no new token
  auto overflow = protection_token(state, "[기타x]");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message, "가릴 항목이 131072개를 넘어 보내지 않았습니다.");

  // Through a whole call: every distinct placeholder already in the texts takes a token.
  std::string text;
  // The loop runs one past the limit on purpose, and the space after each placeholder keeps it
  // from running on, so that each one is protected and needs a token.
  for (std::size_t i = 0; i <= kProtectionTokenLimit; ++i) {
    text += "[기타" + std::to_string(i) + "] ";
  }
  auto result = mask_texts({text}, MaskSource{}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, MaskError::Kind::kRule);
}

}  // namespace
}  // namespace mireudam::deid
