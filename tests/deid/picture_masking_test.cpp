#include "deid/picture_masking.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mireudam::deid {
namespace {

using Spans = std::vector<Span>;

ClassMaskTerms picture_class() {
  ClassMaskTerms terms;
  terms.students = {{{"s1", "김철수", {}}, 1}, {{"s2", "이영희", {}}, 2}};
  terms.other_students = {{"o1", "박민준", {}}, {"o2", "이솔", {}}};
  terms.teacher_names = {"정지성"};
  terms.student_codes = {" 2026-2-3-15 ", ""};
  return terms;
}

TEST(PictureMaskingTest, OcrLinesGiveTheSpansOfEachPassInOrder) {
  struct Case {
    std::string line;
    Spans spans;
  };
  const Case kCases[] = {
      {"김철수", {{0, 9}}},       // the name pass only, no near miss on top
      {"김철슈", {{0, 9}}},       // one vowel misread
      {"김찰슈", {}},             // two parts differ
      {"이설", {}},               // two-syllable names are never tried
      {"김 철슈", {{0, 10}}},     // a near miss over a space at the start of the line
      {"1김 철슈", {{1, 11}}},    // ... after a digit
      {"x김 철슈", {}},           // ... but not right after a letter
      {"철수가 왔다", {{0, 6}}},  // a given name before a particle
      {"철 수는", {{0, 7}}},      // with a separator inside
      {"철수다", {}},             // no particle after it
      {"정지성 선생님, 박민준", {{0, 9}, {21, 30}}},
      {"2026–2–3–15", {{0, 17}}},          // en dashes for hyphens
      {"번호 2026－2－3－15", {{7, 24}}},  // full-width hyphens
      {"12026-2-3-15", {}},                // a digit touching the code
      {"2026-2-3-150", {}},
      {"a@b.co 010-1234-5678", {{7, 20}, {0, 6}}},  // phone before e-mail
      {"김철수와 김철슈", {{0, 9}, {13, 22}}},
  };
  auto terms = picture_mask_terms(picture_class());
  ASSERT_TRUE(terms) << terms.error().message;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(mask_ocr_lines(*terms, c.line), c.spans);
  }
}

TEST(PictureMaskingTest, NameWordsAreTheLongHangulTermsSortedOnce) {
  ClassMaskTerms terms = picture_class();
  terms.other_students.push_back({"o3", "김철수", {"Kim철수"}});
  terms.school_name = "한빛고등학교";
  auto built = picture_mask_terms(terms);
  ASSERT_TRUE(built);
  const std::vector<std::u32string> expected = {U"김철수", U"박민준",   U"이영희",      U"정지성",
                                                U"한빛고", U"한빛고교", U"한빛고등학교"};
  EXPECT_EQ(built->words, expected);
  EXPECT_EQ(mask_ocr_lines(*built, "한밫고교"), (Spans{{0, 9}, {0, 12}}));
}

TEST(PictureMaskingTest, TermsWithoutPersonsFindOnlyFixedNumbers) {
  auto terms = picture_mask_terms(ClassMaskTerms{});
  ASSERT_TRUE(terms);
  EXPECT_TRUE(terms->words.empty());
  EXPECT_FALSE(terms->names || terms->given_names || terms->numbers);
  EXPECT_EQ(mask_ocr_lines(*terms, "김철수 951231-1234567"), (Spans{{10, 24}}));
}

TEST(PictureMaskingTest, ShortFormTextNamesOneStudentForSureOrNobody) {
  ClassMaskTerms terms;
  terms.students = {{{"s1", "김철수", {}}, 1}, {{"s2", "이영희", {}}, 2},
                    {{"s3", "이영희", {}}, 3}, {{"s4", "정지성", {}}, 4},
                    {{"s5", "박민준", {}}, 5}, {{"s6", "한가람 (2)", {"한솔"}}, 6}};
  terms.other_students = {{"o1", "최민준", {}}};
  terms.teacher_names = {"정지성"};
  terms.extra_terms = {"꿈나무"};
  struct Case {
    std::string text;
    std::optional<std::string> id;
    bool by_full_name;
  };
  const Case kCases[] = {
      {"김철수", "s1", true},
      {"김 철-수", "s1", true},
      {"철수", "s1", false},
      {"한가람", "s6", true},  // the base of a tagged name
      {"가람", "s6", false},
      {"최민준", "o1", true},
      {"정지성", std::nullopt, false},  // the teacher, though a student shares the name
      {"지성", std::nullopt, false},
      {"이영희", std::nullopt, false},  // two students
      {"영희", std::nullopt, false},
      {"민준", std::nullopt, false},  // an other student has it too
      {"꿈나무", std::nullopt, false},
      {"김철", std::nullopt, false},
      {"", std::nullopt, false},
      {"· -", std::nullopt, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<StudentMatch> match = student_named_by_text(terms, c.text);
    ASSERT_EQ(match.has_value(), c.id.has_value());
    if (!match) continue;
    EXPECT_EQ(match->student->id, *c.id);
    EXPECT_EQ(match->by_full_name, c.by_full_name);
  }
}

TEST(PictureMaskingTest, PathTermsAreFoldedAndWeightedByTheirCharacters) {
  const std::vector<WeightedPattern> patterns = fold_path_terms({"김 철수", "..", "AbC"});
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(patterns[0].weight, 3u);
  EXPECT_EQ(patterns[0].pattern, "김철수");
  EXPECT_EQ(patterns[1].pattern, "abc");
}

}  // namespace
}  // namespace mireudam::deid
