// The literal search that masking and the left-over check run over the folded text gives exactly
// what the regular-expression road gives: the same masked bytes, the same rows, the same refusals
// and left-over pieces, over generated texts full of name forms, separators, case variants and
// characters whose case folding is unusual, and over the table of masking forms. The left-over
// check refuses a name that the masking was made to miss.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "deid/left_over_check.h"
#include "deid/literal_scan.h"
#include "deid/name_rules.h"
#include "deid/request_masking.h"
#include "deid/scrub.h"
#include "text/plain_text.h"

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;

// Runs `run` once on each road and restores the literal search.
template <class Run>
auto on_both_roads(Run run) {
  detail::set_literal_search_enabled(true);
  auto literal = run();
  detail::set_literal_search_enabled(false);
  auto regex = run();
  detail::set_literal_search_enabled(true);
  return std::pair{std::move(literal), std::move(regex)};
}

std::string describe(const Result<MaskedTexts, MaskError>& result) {
  std::ostringstream out;
  if (!result) {
    out << "error " << static_cast<int>(result.error().kind) << " " << result.error().message
        << " pieces:";
    for (const std::string& piece : result.error().pieces) out << " [" << piece << "]";
    return out.str();
  }
  for (const std::string& text : result->texts) out << "text: " << text << "\n";
  for (const Replacement& row : result->rows) {
    out << "row " << static_cast<int>(row.kind) << " " << row.original << " -> "
        << row.placeholder << " x" << row.count << "\n";
  }
  return out.str();
}

class LiteralSearchTest : public ::testing::Test {
 protected:
  LiteralSearchTest() {
    for (const PersonTerm& person : people_) source_.persons.push_back(&person);
    source_.target = 0;
    source_.preset_aliases = {"학생A"};
    source_.given_name_persons.assign(people_.size(), true);
    source_.given_name_persons[3] = false;
    source_.first_label_index = 1;
    source_.teacher_names = {"최은정", "Mary Stone"};
    source_.school_name = "한빛고등학교";
    source_.student_codes = {" 20315 ", "A-7", "ſk12"};
    source_.extra_terms = {"미르아파트", "Mir", "한빛동", "ΣΟΦ", "a.b"};
    for (const PersonTerm& person : people_) {
      for (std::string& form : student_name_forms(person)) names_.push_back(std::move(form));
    }
  }

  const std::vector<PersonTerm> people_{
      {"s1", "이도윤", {}},          {"s2", "선우진", {}},
      {"s3", "김민수", {"한민수"}},  {"s4", "박민수", {}},
      {"s5", "정훈", {}},            {"s6", "김철수 (2)", {}},
      {"s7", "Alex Kim", {}},        {"s8", "ΣΟΦΙΑ Λάμπρου", {}},
      {"s9", "İlker Straße", {}},    {"s10", "남궁세연", {"남궁 세연"}},
  };
  // A thousand generated texts masked in calls of one to three, on both roads.
  void check_generated_texts(std::string (*generated_text)(std::mt19937&), unsigned seed);

  MaskSource source_;
  Strings names_;
};

// Pieces a generated text is made of: names in every form, the words around them, separators
// and characters that fold unusually.
const char* const kPieces[] = {
    "이도윤", "도윤", "도윤이", "도윤아", "도윤님", "도윤 선생님", "이 도윤", "이.도윤", "이-도-윤",
    "이_도윤", "이·도윤", "이\u2027도윤", "이\t도윤", "이\n도윤", "이, 도윤", "이/도윤", "선우진",
    "선우 진", "우진", "우진이가", "선우 도윤", "김민수", "민수", "민수는", "박민수", "한민수",
    "김 민 수", "정훈", "훈이", "훈이가", "가훈", "교훈", "김철수", "김철수 (2)", "철수", "철수가",
    "Alex Kim", "ALEX KIM", "alex.kim", "alex  kim", "Alexkim", "Kim", "ΣΟΦΙΑ", "σοφια", "σοφιας",
    "Σοφία", "Λάμπρου", "λαμπρου", "İlker", "ilker", "i\u0307lker", "STRASSE", "straße", "Straſse",
    "남궁세연", "남궁 세연", "세연", "세연이", "최은정", "은정 선생님", "은정쌤", "최 은정", "Mary Stone",
    "mary", "MARY 선생님", "한빛고등학교", "한빛 고등학교", "한빛고", "한빛고교", "한빛여고", "한빛",
    "한빛-고", "한빛 여자 고등학교", "20315", "20315번", "120315", "a-7", "A-7", "ſK12", "SK12", "sk12",
    "미르아파트", "미르 아파트", "MIR", "mir", "Mirae", "한빛동", "ΣΟΦ", "σοφ", "a.b", "A.B", "[학교명]",
    "학생A", "학생B", "학생12", "[이름]", "010-1234-5678", "010 1234 5678", "kim@school.kr",
    "900101-1234567", "\u212Aim", "\u00A0", "\u200B", "\u3000", "\uFF21lex", "①", "金", "\u0301",
    "\u0345", "\U000F0001", "\uE000", "\uE001", "ﬁ", "ς", "ǅ", "ß", "ẞ", "Å", "\u212B",
    "는", "가", "를", "와", "과", "의", "도", "만", "에게", "한테", "이랑", "씨", "군", "양", "님",
    "처럼", "하고", "께서", "보다", " ", "  ", ".", ",", "-", "_", "(", ")", "\n", "\t", "·",
    "학급 회의에서 의견을 말했다. ", "수업 시간에 발표를 열심히 했다. ", "친구들과 협력하였다. ",
};

std::string generated_text(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 40);
  std::string text;
  for (int n = length(random); n > 0; --n) text += kPieces[piece(random)];
  return text;
}

// Runs of what the search's copy leaves out, longer than a block of its short road: separators,
// and marks that are none.
const std::string kLongSeparators(70, ' ');
const std::string kLongMarks = "(" + std::string(66, ',') + ")";

// The same of the pieces that are ASCII and Hangul syllables alone, longer: such texts take the
// search's short road, which reads them a block of bytes at a time.
std::string generated_plain_text(std::mt19937& random) {
  static const std::vector<std::string_view> plain = [] {
    std::vector<std::string_view> pieces;
    for (const char* piece : kPieces) {
      const std::string_view view(piece);
      if (text::plain_run_end(view) == view.size()) pieces.push_back(view);
    }
    pieces.push_back(kLongSeparators);
    pieces.push_back(kLongMarks);
    pieces.push_back("203 15");  // a code, which must stand unbroken
    return pieces;
  }();
  std::uniform_int_distribution<std::size_t> piece(0, plain.size() - 1);
  std::uniform_int_distribution<int> length(1, 80);
  std::string text;
  for (int n = length(random); n > 0; --n) text += plain[piece(random)];
  return text;
}

TEST_F(LiteralSearchTest, GeneratedTextsAreMaskedAndCheckedAlikeOnBothRoads) {
  check_generated_texts(generated_text, 20261219);
}

TEST_F(LiteralSearchTest, PlainGeneratedTextsAreMaskedAndCheckedAlikeOnBothRoads) {
  check_generated_texts(generated_plain_text, 20261228);
}

void LiteralSearchTest::check_generated_texts(std::string (*generated_text)(std::mt19937&),
                                              unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> texts_per_call(1, 3);
  const auto check = build_left_over_check(names_, source_);
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->literal);
  int masked_calls = 0;
  int refused_calls = 0;
  for (int generated = 0; generated < 1000;) {
    Strings texts;
    for (int n = texts_per_call(random); n > 0 && generated < 1000; --n, ++generated) {
      texts.push_back(generated_text(random));
    }
    source_.origin = generated % 3 == 0 ? TextOrigin::kRecognized : TextOrigin::kTyped;
    // A code or term with a separator inside keeps its list on the matcher; without them every
    // list is searched literally.
    if (generated % 2 == 0) {
      source_.student_codes = {" 20315 ", "A-7", "ſk12"};
      source_.extra_terms = {"미르아파트", "Mir", "한빛동", "ΣΟΦ", "a.b"};
    } else {
      source_.student_codes = {" 20315 ", "ſk12"};
      source_.extra_terms = {"미르아파트", "Mir", "한빛동", "ΣΟΦ"};
    }
    const auto [literal, regex] = on_both_roads([&] { return mask_texts(texts, source_, names_); });
    ASSERT_EQ(describe(literal), describe(regex)) << "texts: " << ::testing::PrintToString(texts);
    ++(literal ? masked_calls : refused_calls);
    for (const std::string& text : texts) {
      const auto [found, expected] = on_both_roads([&] { return find_left_over(*check, text); });
      ASSERT_EQ(found, expected) << "text: " << text;
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(masked_calls, 20);
  EXPECT_GT(refused_calls, 20);
}

// A text of ASCII and Hangul syllables without a digit, '[' or '@', in which only 「학생」 tells the
// steps of fixed patterns to run (a label already written is kept, its particle chosen again):
// at every offset against a block of bytes, and near the end.
TEST_F(LiteralSearchTest, AStudentLabelAloneCallsTheFixedPatternsOnBothRoads) {
  for (std::size_t lead = 0; lead < 34; ++lead) {
    const std::string text = std::string(lead % 17, ' ') + std::string(lead / 17 * 3, 'x') +
                             "수업 시간에 학생B과 도윤이가 발표를 했다. 질문은 학생C과";
    const auto [literal, regex] = on_both_roads([&] { return mask_texts({text}, source_, names_); });
    ASSERT_EQ(describe(literal), describe(regex)) << text;
  }
}

TEST(LiteralSearchFormsTest, TheTableOfMaskingFormsIsMaskedAlikeOnBothRoads) {
  StudentMaskTerms terms;
  terms.student = {"s1", "이도윤", {}};
  terms.other_students = {{"s2", "선우진", {}}, {"s3", "박가을", {}}, {"s4", "김민수", {"한민수"}},
                          {"s5", "최서연", {}}, {"s6", "정훈", {}}};
  terms.classmate_ids = {"s2", "s3", "s4", "s6"};
  terms.teacher_names = {"최은정"};
  terms.school_name = "새솔고등학교";
  terms.student_codes = {"20315"};
  std::ifstream file(std::string(MIREUDAM_FIXTURES) + "/deid/masking_forms.tsv");
  int cases = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string text = line.substr(line.find('\t') + 1, line.rfind('\t') - line.find('\t') - 1);
    const auto [literal, regex] =
        on_both_roads([&] { return mask_texts_for_request({text}, terms); });
    EXPECT_EQ(describe(literal), describe(regex)) << text;
    ++cases;
  }
  EXPECT_GT(cases, 60);
}

TEST_F(LiteralSearchTest, TheLeftOverCheckRefusesANameTheMaskingWasMadeToMiss) {
  const Strings texts = {"모둠 활동에서 김민수가 토론을 이끌었다."};
  ASSERT_TRUE(mask_texts(texts, source_, names_));
  detail::set_missed_name_for_test("김민수");
  auto missed = mask_texts(texts, source_, names_);
  detail::set_missed_name_for_test(std::nullopt);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().kind, MaskError::Kind::kLeftOver);
  EXPECT_EQ(missed.error().pieces, Strings{"김민수"});
}

}  // namespace
}  // namespace mireudam::deid
