// The forms in which teachers write names, the school and personal numbers, masked for one
// request about 이도윤; the table of forms sits in tests/fixtures/deid/masking_forms.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "deid/left_over_check.h"
#include "deid/masking_error_text.h"
#include "deid/name_rules.h"
#include "deid/picture_masking.h"
#include "deid/request_masking.h"
#include "deid/restore.h"

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;

StudentMaskTerms roster_terms() {
  StudentMaskTerms terms;
  terms.student = {"s1", "이도윤", {}};
  terms.other_students = {{"s2", "선우진", {}},
                          {"s3", "박가을", {}},
                          {"s4", "김민수", {"한민수"}},
                          {"s5", "최서연", {}},
                          {"s6", "정훈", {}}};
  terms.classmate_ids = {"s2", "s3", "s4", "s6"};
  terms.teacher_names = {"최은정"};
  terms.school_name = "새솔고등학교";
  terms.student_codes = {"20315"};
  return terms;
}

struct FormCase {
  std::string name;
  std::string text;
  std::string masked;  // "!refuse": the call gives no text
};

std::vector<FormCase> read_form_cases() {
  std::ifstream file(std::string(MIREUDAM_FIXTURES) + "/deid/masking_forms.tsv");
  std::vector<FormCase> cases;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FormCase c;
    std::getline(fields, c.name, '\t');
    std::getline(fields, c.text, '\t');
    std::getline(fields, c.masked, '\t');
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(MaskingFormsTest, EveryFormOfTheTableIsMaskedLeftOrRefusedAsListed) {
  const StudentMaskTerms terms = roster_terms();
  const std::vector<FormCase> cases = read_form_cases();
  ASSERT_GE(cases.size(), 60u);
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.text);
    auto masked = mask_text_for_request(c.text, terms);
    if (c.masked == "!refuse") {
      ASSERT_FALSE(masked);
      EXPECT_EQ(masked.error().kind, MaskError::Kind::kLeftOver);
      continue;
    }
    ASSERT_TRUE(masked) << (masked ? "" : masked.error().message);
    EXPECT_EQ(masked->text, c.masked);
  }
}

TEST(MaskingFormsTest, AMisreadSurnameIsCreditedToItsStudentAndRowsRestoreTheFullName) {
  const StudentMaskTerms terms = roster_terms();
  auto masked = mask_text_for_request("아도윤이 왔다", terms);
  ASSERT_TRUE(masked);
  const Replacement own{ReplacementKind::kStudentName, "이도윤", "학생A", 1};
  EXPECT_NE(std::find(masked->rows.begin(), masked->rows.end(), own), masked->rows.end());
}

// Two students share the given name 도윤: typed text cannot tell whose surname was mistyped, a
// recognised text takes the student whose surname is one letter off.
TEST(MaskingFormsTest, MisreadSurnamesOfASharedGivenNameCountOnlyInRecognisedText) {
  const PersonTerm lee{"a", "이도윤", {}};
  const PersonTerm kim{"b", "김도윤", {}};
  MaskSource source;
  source.persons = {&lee, &kim};
  source.given_name_persons = {true, true};
  struct Case {
    TextOrigin origin;
    std::string text;
    std::string masked;
  };
  const Case kCases[] = {
      {TextOrigin::kTyped, "아도윤이 왔다", "아도윤이 왔다"},
      {TextOrigin::kRecognized, "아도윤이 왔다", "학생A가 왔다"},
      {TextOrigin::kRecognized, "깅도윤이 왔다", "학생A가 왔다"},
      {TextOrigin::kRecognized, "지도윤이 왔다", "지도윤이 왔다"},  // an initial consonant off
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    source.origin = c.origin;
    auto masked = mask_texts({c.text}, source, {"이도윤", "김도윤"});
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->texts, Strings{c.masked});
  }
}

TEST(MaskingFormsTest, LeftOverCheckFindsGivenNamesInTheirFormsAndTheSchoolInAnySpacing) {
  const StudentMaskTerms terms = roster_terms();
  const MaskSource source = student_mask_source(terms);
  auto check = build_left_over_check(student_name_terms(terms), source);
  ASSERT_TRUE(check);
  EXPECT_EQ(find_left_over(*check, "새솔 고 학생 도윤처럼, 민수로 이 도윤"),
            (Strings{"새솔 고", "도윤", "민수", "이 도윤", "도윤"}));
  EXPECT_EQ(find_left_over(*check, "가을처럼 새솔 고민, 민수다, 서연이가"),
            (Strings{"가을", "새솔"}));
  EXPECT_EQ(find_left_over(*check, "새솔에서 새솔다운 미르 축제"), Strings{"새솔"});
  // The teacher's given name is looked for where the masking covers it, before a title (the
  // teacher is 최은정); elsewhere it is left, as the masking leaves it.
  EXPECT_EQ(find_left_over(*check, "은정 선생님이 칭찬했고 은정쌤도 왔다"),
            (Strings{"은정", "은정"}));
  EXPECT_TRUE(find_left_over(*check, "은정이는 왔다").empty());
}

// Checks are kept per roster: a check asked for again is the same check, and a roster that
// differs only in its school or in whose given names count gets one of its own.
TEST(MaskingFormsTest, KeptLeftOverChecksBelongToTheirRosterAlone) {
  const StudentMaskTerms terms = roster_terms();
  const MaskSource source = student_mask_source(terms);
  const Strings names = student_name_terms(terms);
  MaskSource no_school = source;
  no_school.school_name.reset();
  MaskSource no_given_names = source;
  no_given_names.given_name_persons.assign(source.persons.size(), false);
  const std::string text = "새솔 고 학생 도윤처럼";
  for (int round = 0; round < 2; ++round) {  // the second round finds every check kept
    SCOPED_TRACE(round);
    auto full = build_left_over_check(names, source);
    auto without_school = build_left_over_check(names, no_school);
    auto without_given_names = build_left_over_check(names, no_given_names);
    ASSERT_TRUE(full && without_school && without_given_names);
    EXPECT_EQ(find_left_over(*full, text), (Strings{"새솔 고", "도윤"}));
    EXPECT_EQ(find_left_over(*without_school, text), (Strings{"도윤"}));
    EXPECT_EQ(find_left_over(*without_given_names, text), (Strings{"새솔 고"}));
  }
}

TEST(MaskingFormsTest, OcrLinesHideGivenNamesBeforeEndingsAndMisreadSurnames) {
  ClassMaskTerms terms;
  terms.students = {{{"s1", "이도윤", {}}, 1}, {{"s2", "박가을", {}}, 2}};
  auto picture = picture_mask_terms(terms);
  ASSERT_TRUE(picture);
  EXPECT_EQ(mask_ocr_lines(*picture, "도윤처럼"), (std::vector<Span>{{0, 6}}));
  EXPECT_EQ(mask_ocr_lines(*picture, "아도윤이가"), (std::vector<Span>{{0, 9}}));
  EXPECT_EQ(mask_ocr_lines(*picture, "가을처럼"), (std::vector<Span>{{0, 6}}));
  EXPECT_TRUE(mask_ocr_lines(*picture, "가을에").empty());
}

// Texts that hold a word spelled like a classmate's given name, the school's part alone or a
// one-syllable given name leave masked; an answer that echoes them comes back as written.
TEST(MaskingFormsTest, LookalikeWordsComeBackExactlyAsWritten) {
  const StudentMaskTerms terms = roster_terms();
  struct Case {
    std::string text;
    bool masked;  // whether something of it leaves masked
  };
  const Case kCases[] = {
      {"가을처럼 맑은 날", true}, {"가을하고 겨울", true},      {"가을 축제를 열었다", true},
      {"가을로 접어들며", true},  {"가을에 떠난 여행", false},  {"구름다리를 건넜다", false},
      {"새솔 축제 준비", true},   {"새솔에서 열린 대회", true}, {"훈이가 발표했다", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto masked = mask_text_for_request(c.text, terms);
    ASSERT_TRUE(masked) << (masked ? std::string() : masking_error_text(masked.error()));
    EXPECT_EQ(masked->text != c.text, c.masked) << masked->text;
    EXPECT_EQ(unmask_answer(masked->text, masked->rows, "학생A").text, c.text);
  }
}

// A classmate's given name written alone, in a request that also holds the classmate's full
// name, leaves under a label of its own and comes back as written, never as the full name; only
// the full name counts as another student named.
TEST(MaskingFormsTest, AGivenNameWrittenAloneBesideTheFullNameComesBackAsWritten) {
  const StudentMaskTerms terms = roster_terms();
  const std::vector<Strings> kCases = {
      {"박가을은 가을 축제를 열었다"},
      {"가을처럼 차분한 박가을", "가을로 접어들며 박가을과 함께"},
      {"정훈이 발표하고 훈이가 도왔다"},
      {"박가을", "가을 축제", "가을하고 겨울"},
  };
  for (const Strings& texts : kCases) {
    SCOPED_TRACE(texts.front());
    auto masked = mask_texts_for_request(texts, terms);
    ASSERT_TRUE(masked) << (masked ? std::string() : masking_error_text(masked.error()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_NE(masked->texts[i], texts[i]);
      const UnmaskResult back = unmask_answer(masked->texts[i], masked->rows, "학생A");
      EXPECT_EQ(back.text, texts[i]) << masked->texts[i];
      const bool full = texts[i].find("박가을") != std::string::npos ||
                        texts[i].find("정훈") != std::string::npos;
      EXPECT_EQ(back.other_students.empty(), !full);
    }
  }
}

// Random texts of ordinary words and the forms above, from a fixed seed: every text is masked
// (none refused), and nothing of a name, the school, the teacher or a number is left in it.
TEST(MaskingFormsTest, RandomTextsOfTheRosterNeverKeepANameAndAreNeverRefused) {
  const StudentMaskTerms terms = roster_terms();
  const Strings words = {"수업",     "시간에",   "발표를",   "열심히",   "했다.",    "친구들과",
                         "협력하여", "과제를",   "마쳤다",   "모둠",     "활동에서", "토론을",
                         "이끌었다", "실험",     "보고서를", "꼼꼼하게", "작성하고", "봉사",
                         "꾸준히",   "참여하며", "학급",     "회의에서", "의견을",   "말했다",
                         "축제",     "준비",     "도서관",   "운동장",   "교실",     "그리고",
                         "또한",     "매우",     "성실한",   "태도로"};
  const Strings given = {"도윤", "우진", "민수"};
  const Strings endings = {"가",   "는",   "를",     "와",   "의",   "도",   "만",
                           "씨",   "님",   "군",     "양",   "쌤",   "처럼", "하고",
                           "께서", "께",   "한테서", "보다", "마저", "조차", "까지",
                           "부터", "밖에", "이랑",   "에게", "만큼", "인",   "선생님"};
  const Strings vowel_endings = {"로", "나", "며", "고", "랑", "야", "였다", "라고"};
  const Strings consonant_endings = {"으로", "이나", "이며",   "이고",  "이야",
                                     "아",   "이다", "이었다", "이라고"};
  const Strings person_endings = {"씨", "님", "께서", "한테서", "가", "는", "이랑"};
  const Strings fixed = {
      "이도윤이",        "이 도윤은",           "이도윤님",          "선우진과",
      "선우 진은",       "박가을에게",          "김민수는",          "한민수가",
      "최서연의",        "최은정 선생님",       "은정 선생님",       "은정쌤",
      "새솔고등학교",    "새솔 고등학교",       "새솔 고에서",       "새솔고",
      "(010) 1234-5678", "010 - 1234 - 5678",   "010-1234-5678",     "090101 3000000",
      "090101-3000000",  "doyoon @ example.kr", "doyoon@example.kr", "아도윤이"};
  const Strings leaks = {"도윤", "우진", "민수", "가을",    "서연",
                         "은정", "새솔", "5678", "3000000", "doyoon"};

  std::mt19937 random(20260317);
  const auto pick = [&](const Strings& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
  };
  for (int i = 0; i < 1000; ++i) {
    std::string text;
    const int tokens = std::uniform_int_distribution<int>(4, 14)(random);
    for (int t = 0; t < tokens; ++t) {
      if (!text.empty()) text += ' ';
      switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
          text += pick(fixed);
          break;
        case 1: {
          const std::string name = pick(given);
          const bool vowel = name == "민수";
          text += name + pick(std::uniform_int_distribution<int>(0, 1)(random)
                                  ? endings
                                  : (vowel ? vowel_endings : consonant_endings));
          break;
        }
        case 2:
          text += "가을" + pick(person_endings);
          break;
        default:
          text += pick(words);
      }
    }
    SCOPED_TRACE(text);
    auto masked = mask_text_for_request(text, terms);
    ASSERT_TRUE(masked) << (masked ? std::string() : masking_error_text(masked.error()));
    for (const std::string& leak : leaks) {
      ASSERT_EQ(masked->text.find(leak), std::string::npos) << leak << " in " << masked->text;
    }
  }
}

}  // namespace
}  // namespace mireudam::deid
