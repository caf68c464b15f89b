/*
 * Runs small made-up classes through the class report and checks what it finds, then the JSON
 * written from it. class_of turns a list of texts into members, a test may add trait orders or
 * earlier texts to them, and run computes the report with the built-in rules or with a changed
 * copy. Since students are numbered in the order of the texts, a 3 in an expected list means the
 * third text. Exact scores come from short runs of letters whose overlap can be counted by hand.
 */
#include "drafting/checks/internal/class_report_compute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drafting/checks/class_report_json.h"
#include "storage/catalog_years.h"
#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

using Numbers = std::vector<std::uint32_t>;
using Texts = std::vector<std::string>;

std::shared_ptr<const storage::CheckRules> builtin_rules() {
  return storage::builtin_check_rules_for_year(2026);
}

// Changes a copy, so the built-in rules stay as they are for the other tests.
std::shared_ptr<const storage::CheckRules> rules_with(
    const std::function<void(storage::CheckRules&)>& change) {
  auto rules = std::make_shared<storage::CheckRules>(*builtin_rules());
  change(*rules);
  return rules;
}

// Students numbered 1, 2, 3 … in the order of the texts, with ids "S1", "S2" ….
ClassReportInput class_of(const Texts& texts) {
  // A blank text still makes a member. Trait order and earlier texts keep their defaults, and
  // tests that need them fill them in afterwards.
  ClassReportInput input;
  input.class_id = "K1";
  input.section_key = "behavior";
  input.limit_bytes = 900;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ReportMember member;
    member.student_id = "S" + std::to_string(i + 1);
    member.no = static_cast<std::uint32_t>(i + 1);
    member.name = "학생" + std::to_string(i + 1);
    member.text = texts[i];
    input.members.push_back(std::move(member));
  }
  return input;
}

ClassReport run(const ClassReportInput& input,
                std::shared_ptr<const storage::CheckRules> rules = builtin_rules()) {
  return compute_class_report(input, std::move(rules), nullptr, {});
}

TEST(ClassReportFindingsTest, SharedSentencesOpenersAndShortSentences) {
  const ClassReport report = run(class_of({
      "학생회 예산안을 꼼꼼하게 검토함. 좋음.",
      "학생회 예산안을 꼼꼼하게 검토함. 좋음.",
      "과학 실험 보고서를 정성껏 완성함.",
      "과학 실험 보고서를 정성껏 완성함. 축구부 주장으로 팀을 이끎.",
      "도서관에서 봉사 활동을 꾸준히 함. 도서관에서 봉사 활동을 꾸준히 함. 수업 태도가 바름.",
      "수업 시간에 질문을 자주 함. 수업 내용을 정리함. 수업 후 복습함.",
      " \n ",
  }));
  // The seventh text is only white space: it counts as a member but not as written, and lands in
  // the missing list.
  EXPECT_EQ(report.members, 7u);
  EXPECT_EQ(report.written, 6u);
  ASSERT_EQ(report.missing.size(), 1u);
  EXPECT_EQ(report.missing[0].student_id, "S7");

  // Long shared sentences are duplicates; one written twice by a single student is not.
  ASSERT_EQ(report.duplicates.size(), 2u);
  EXPECT_EQ(report.duplicates[0].sentence, "학생회 예산안을 꼼꼼하게 검토함.");
  EXPECT_EQ(report.duplicates[0].students, (Numbers{1, 2}));
  EXPECT_EQ(report.duplicates[0].student_ids, (Texts{"S1", "S2"}));
  EXPECT_EQ(report.duplicates[1].sentence, "과학 실험 보고서를 정성껏 완성함.");
  EXPECT_EQ(report.duplicates[1].students, (Numbers{3, 4}));

  // The short shared sentence is no duplicate but a similar pair of 1.0; the pair of students 3
  // and 4, who share only the duplicate, is absent.
  ASSERT_EQ(report.similar.size(), 1u);
  EXPECT_EQ(report.similar[0].a, 1u);
  EXPECT_EQ(report.similar[0].b, 2u);
  EXPECT_EQ(report.similar[0].score, 1.0);
  EXPECT_EQ(report.similar[0].sentence_a, "좋음.");
  EXPECT_EQ(report.similar[0].sentence_b, "좋음.");

  ASSERT_FALSE(report.openers.empty());
  // Opening words are counted per sentence, so "수업" has one use by student 5 and three by student
  // 6, 4 in all, while each student is listed once.
  EXPECT_EQ(report.openers[0].token, "수업");
  EXPECT_EQ(report.openers[0].count, 4u);
  EXPECT_EQ(report.openers[0].students, (Numbers{5, 6}));
  EXPECT_EQ(report.openers[0].student_ids, (Texts{"S5", "S6"}));
  // Only students who have written get a row; the seventh has none.
  EXPECT_EQ(report.students.size(), 6u);
}

TEST(ClassReportFindingsTest, SimilarPairsSortByTheRoundedScoreThenPositions) {
  // Pair (1, 2) has 5 of 8 shingles in common (0.625), pair (3, 4) 12 of 19 (0.6316): both are
  // 0.63, so the first student's position decides although the raw scores differ.
  const ClassReport report = run(class_of({
      "abcdefgh.",
      "abcdefghijk.",
      "lmnopqrstuvwxyz.",
      "lmnopqrstuvwxyz0123456.",
  }));
  ASSERT_EQ(report.similar.size(), 2u);
  EXPECT_EQ(report.similar[0].a, 1u);
  EXPECT_EQ(report.similar[0].b, 2u);
  // Shingles are four characters long and leave out the full stop: "abcdefgh" has 8 - 3 = 5 and
  // "abcdefghijk" has 11 - 3 = 8, which include those 5. That makes 5 / 8 = 0.625, rounded up to
  // 0.63. The other pair has 15 - 3 = 12 and 22 - 3 = 19.
  EXPECT_EQ(report.similar[0].score, 0.63);
  EXPECT_EQ(report.similar[1].a, 3u);
  EXPECT_EQ(report.similar[1].b, 4u);
  EXPECT_EQ(report.similar[1].score, 0.63);
}

// The built-in rules ask for at least three students and eight characters, so the phrases ending
// in "제출함", used by one student, do not appear.
TEST(ClassReportFindingsTest, ContainedPhrasesOfTheSameStudentsAreDropped) {
  const ClassReport report = run(class_of({
      "봉사활동 계획서를 작성하였음.",
      "봉사활동 계획서를 작성하였음.",
      "봉사활동 계획서를 작성하였음.",
      "봉사활동 계획서를 제출함.",
  }));
  Texts phrases;
  for (const PhraseRow& row : report.phrases) phrases.push_back(row.phrase);
  // "계획서를 작성하였음" is inside the longer phrase of the same three students; "봉사활동
  // 계획서를" is inside it too but four students use it.
  EXPECT_EQ(phrases, (Texts{"봉사활동 계획서를", "봉사활동 계획서를 작성하였음"}));
  // The phrase of four students stands before the longer one of three. Dropping a contained phrase
  // depends on both having the same students, which is why this one stays.
  EXPECT_EQ(report.phrases[0].students, (Numbers{1, 2, 3, 4}));
  EXPECT_EQ(report.phrases[1].students, (Numbers{1, 2, 3}));
}

TEST(ClassReportFindingsTest, PhrasesAreWholeWordsWithOneSpaceWhereverTheyStandInTheSentence) {
  // The shared run opens the third sentence, follows a word in the others and closes all three;
  // the first writer's double space and tab come out as single spaces.
  const ClassReport report = run(class_of({
      "오늘은  봉사활동\t계획서를 꼼꼼히 작성함.",
      "그래서 봉사활동 계획서를 꼼꼼히 작성함.",
      "봉사활동 계획서를   꼼꼼히 작성함.",
  }));
  Texts phrases;
  for (const PhraseRow& row : report.phrases) phrases.push_back(row.phrase);
  // Nothing but the longest run is left, since its shorter parts belong to the same three
  // students. "오늘은" and "그래서" have one writer each and cannot extend it, and the closing full stop
  // is not part of the phrase.
  EXPECT_EQ(phrases, (Texts{"봉사활동 계획서를 꼼꼼히 작성함"}));
  ASSERT_FALSE(report.phrases.empty());
  EXPECT_EQ(report.phrases[0].students, (Numbers{1, 2, 3}));
}

// Three equal texts with one trait order give every capped list something to hold: a shared
// phrase, opening and closing words, and a trait order.
ClassReportInput capped_class() {
  ClassReportInput input = class_of({
      "봉사활동 계획서를 작성하였음. 친구를 도움.",
      "봉사활동 계획서를 작성하였음. 친구를 도움.",
      "봉사활동 계획서를 작성하였음. 친구를 도움.",
  });
  for (ReportMember& member : input.members) member.trait_order = "성실·책임 → 배려·나눔";
  return input;
}

TEST(ClassReportFindingsTest, ACapOfZeroEmptiesOnlyItsOwnList) {
  struct Case {
    const char* name;
    std::function<void(storage::CheckRules&)> change;
    // Whether each list is expected to have entries. The tokens value stands for openers and
    // closers together, as one cap governs both.
    bool phrases, tokens, trait_orders, bottom;
  };
  // The first row changes nothing and shows that all the lists are filled, so an empty one in a
  // later row is due to its cap.
  const Case kCases[] = {
      {"no caps", [](storage::CheckRules&) {}, true, true, true, true},
      {"maxPhrases", [](storage::CheckRules& r) { r.report.max_phrases = 0; }, false, true, true,
       true},
      {"maxTokens", [](storage::CheckRules& r) { r.report.max_tokens = 0; }, true, false, true,
       true},
      {"maxTraitOrders", [](storage::CheckRules& r) { r.report.max_trait_orders = 0; }, true, true,
       false, true},
      {"bottom", [](storage::CheckRules& r) { r.report.bottom = 0; }, true, true, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ClassReport report = run(capped_class(), rules_with([&c](storage::CheckRules& r) {
                                     // Set before the case's own change. The bottom takes only
                                     // scores below the threshold, so without this a missing
                                     // bottom flag could come from the scores and not from the
                                     // cap.
                                     r.thresholds.low_individuality = 101;  // everyone is low
                                     c.change(r);
                                   }));
    EXPECT_EQ(!report.phrases.empty(), c.phrases);
    EXPECT_EQ(!report.openers.empty(), c.tokens);
    EXPECT_EQ(!report.closers.empty(), c.tokens);
    EXPECT_EQ(!report.trait_orders.empty(), c.trait_orders);
    // The bottom is a flag on the student rows, not a list of its own, so it has to be looked for
    // in them.
    const bool any_bottom = std::any_of(report.students.begin(), report.students.end(),
                                        [](const StudentRow& row) { return row.bottom; });
    EXPECT_EQ(any_bottom, c.bottom);
  }
}

// A first run measures the scores, and the cases set their thresholds from these. That way they
// hold without naming exact scores, as long as the three copies score the same and the fourth text
// scores lower, which the ASSERT lines make sure of.
TEST(ClassReportFindingsTest, BottomTakesScoresStrictlyBelowInPositionOrder) {
  const ClassReportInput input = class_of({
      "매일 아침 교실 화분에 물을 주었음.",
      "매일 아침 교실 화분에 물을 주었음.",
      "매일 아침 교실 화분에 물을 주었음.",
      "체육대회에서 반 응원 도구를 직접 디자인하고 제작 과정을 기록으로 남김.",
  });
  const ClassReport first = run(input);
  const std::uint32_t copied = first.students[0].individuality;
  const std::uint32_t other = first.students[3].individuality;
  ASSERT_EQ(first.students[1].individuality, copied);
  ASSERT_EQ(first.students[2].individuality, copied);
  ASSERT_LT(other, copied);
  // The mean is rounded to a whole number. With scores of 80 for the copies and 75 for the other,
  // it would be 315 / 4 = 78.75, so 79.
  EXPECT_EQ(first.mean_individuality,
            static_cast<std::uint32_t>(std::round((3.0 * copied + other) / 4.0)));

  struct Case {
    const char* name;
    std::uint32_t low;
    std::uint64_t bottom;
    std::vector<bool> flagged;
  };
  // In the first case the count of 5 exceeds the class of four, so only the threshold limits it.
  // In the second all four are below the threshold and the count of 3 decides: student 4 has the
  // lowest score, then students 1 and 2 fill it, and student 3 is left out. The flags are listed
  // by student, not by score.
  const Case kCases[] = {
      // Scores exactly at the threshold are never the bottom.
      {"at the threshold", copied, 5, {false, false, false, true}},
      // The lowest first, then equal scores by position until the count is reached.
      {"cut between equals", copied + 1, 3, {true, true, false, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ClassReport report = run(input, rules_with([&c](storage::CheckRules& r) {
                                     r.thresholds.low_individuality = c.low;
                                     r.report.bottom = c.bottom;
                                   }));
    std::vector<bool> flagged;
    for (const StudentRow& row : report.students) flagged.push_back(row.bottom);
    EXPECT_EQ(flagged, c.flagged);
  }
}

TEST(ClassReportFindingsTest, PastReuseFromTheThresholdOnAddsWarnings) {
  ClassReportInput input = class_of({"abcdefgh."});
  // The baseline holds the warnings the text gets by itself, so the last check sees only what the
  // earlier texts add.
  const std::uint32_t plain_warnings = run(input).students[0].warnings;
  input.members[0].others = {
      {PastReuseKind::kOtherYear, "behavior", 2025, "abcdefg"},         // 4 of 5: exactly 0.8
      {PastReuseKind::kOtherSection, "career", 2026, "abcdefgh"},        // 1.0
      {PastReuseKind::kOtherSection, "autonomy", 2026, "abcdef"},        // 3 of 5
  };
  const ClassReport report = run(input);
  // The threshold of 0.8 is inclusive: 4 / 5 counts as reuse, while 3 / 5 = 0.6 does not.
  ASSERT_EQ(report.past_reuse.size(), 2u);
  // The 0.8 match stands before the 1.0 match, as in the input, so the rows are not sorted from
  // the highest score down.
  EXPECT_EQ(report.past_reuse[0].kind, PastReuseKind::kOtherYear);
  EXPECT_EQ(report.past_reuse[0].score, 0.8);
  EXPECT_EQ(report.past_reuse[0].school_year, 2025u);
  EXPECT_EQ(report.past_reuse[1].section_key, "career");
  // Each match adds one warning, two here.
  EXPECT_EQ(report.students[0].warnings, plain_warnings + 2);
}

// Findings that compare students stay empty with a single text, and the mean over no pairs is 0.0.
// Opening words, closing words and trait orders need no second student.
TEST(ClassReportFindingsTest, OneWrittenStudentStillHasItsOpenersClosersAndTraitOrder) {
  ClassReportInput input = class_of({"봉사활동 계획서를 작성하였음. 봉사활동 결과를 발표함.", ""});
  input.members[0].trait_order = "성실·책임 → 배려·나눔";
  const ClassReport report = run(input);
  EXPECT_EQ(report.written, 1u);
  EXPECT_TRUE(report.duplicates.empty());
  EXPECT_TRUE(report.similar.empty());
  EXPECT_TRUE(report.phrases.empty());
  EXPECT_EQ(report.mean_jaccard, 0.0);
  ASSERT_EQ(report.openers.size(), 1u);
  EXPECT_EQ(report.openers[0].token, "봉사활동");
  EXPECT_EQ(report.openers[0].count, 2u);
  EXPECT_EQ(report.openers[0].students, (Numbers{1}));
  ASSERT_EQ(report.closers.size(), 2u);
  // Both closing words are used once. They keep the order of the text here, although "발표함" comes
  // first by code point.
  EXPECT_EQ(report.closers[0].token, "작성하였음");
  ASSERT_EQ(report.trait_orders.size(), 1u);
  EXPECT_EQ(report.trait_orders[0].students, (Numbers{1}));
}

// Only asks that the two functions agree, without saying which inputs are blank. The list mixes
// Unicode spaces, a zero-width space, and bytes that are not valid UTF-8, alone and between
// spaces, where two separate scans could most easily differ.
TEST(ClassReportInputTest, BlankIsWhatTrimmingLeavesEmpty) {
  const char* const kCases[] = {"",    " ",    "\t\n\u3000\u00A0", "\u2003\u0085", "\u200B",
                                " a ", "\xFF", " \xE0 ",           "\u3000끝"};
  for (const char* c : kCases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(text::is_blank(c), text::trim_white_space(c).empty());
  }
}

TEST(ClassReportJsonTest, DoublesKeepAFractionAndNonFiniteIsNull) {
  // Both texts are one short sentence, which is reported as a similar pair of 1.0 and not as a
  // duplicate.
  ClassReport report = run(class_of({"좋음.", "좋음."}));
  ASSERT_EQ(report.similar.size(), 1u);
  // Overwritten in the finished report, so that only the JSON step meets the NaN. JSON has no such
  // number, and null takes its place.
  report.students[0].mean_similarity = std::numeric_limits<double>::quiet_NaN();
  report.students[1].mean_similarity = 0.5;
  const std::string text = class_report_result_json(report).dump();
  // The comma after the number matters: without it, 0.5 would also match a longer number such as
  // 0.53.
  EXPECT_NE(text.find("\"score\":1.0,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"meanSimilarity\":null,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"meanSimilarity\":0.5,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"meanJaccard\":1.0,"), std::string::npos) << text;

  const std::string empty = class_report_result_json(run(class_of({}))).dump();
  // A class without members gives means of zero, not null. The first is a double and keeps its
  // fraction, the second an integer without one.
  EXPECT_NE(empty.find("\"meanJaccard\":0.0,\"meanIndividuality\":0,"), std::string::npos) << empty;
}

TEST(ClassReportJsonTest, RowsKeepTheirKeyOrder) {
  // Chosen so that every list gets at least one row: the long sentence is shared by three
  // students, the short one makes a similar pair, the fourth text is missing, and student 1 has an
  // earlier text equal to the current one.
  ClassReportInput input = class_of({"좋음. 봉사활동 계획서를 작성하였음.", "좋음. 봉사활동 계획서를 작성하였음.",
                                     "봉사활동 계획서를 작성하였음.", ""});
  input.members[0].trait_order = "성실·책임 → 배려·나눔";
  input.members[0].others = {{PastReuseKind::kSameName, "club", 2025, "좋음. 봉사활동 계획서를 작성하였음."}};
  const nlohmann::ordered_json out = class_report_result_json(run(input));
  // Relies on ordered_json, which keeps keys in the order they were written; the plain json type
  // would sort them and hide a change.
  auto keys = [](const nlohmann::ordered_json& object) {
    Texts names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
  };
  struct Case {
    const char* list;
    Texts keys;
  };
  const Case kCases[] = {
      {"duplicates", {"sentence", "students", "studentIds"}},
      {"similar", {"a", "b", "aId", "bId", "score", "sentenceA", "sentenceB"}},
      {"phrases", {"phrase", "students", "studentIds"}},
      {"openers", {"token", "count", "students", "studentIds"}},
      {"closers", {"token", "count", "students", "studentIds"}},
      {"traitOrders", {"order", "students", "studentIds"}},
      {"students",
       {"studentId", "no", "name", "bytes", "sentences", "individuality", "meanSimilarity",
        "aiTell", "errors", "warnings", "generic", "traitLabelOnly", "bottom"}},
      {"missing", {"studentId", "no", "name"}},
      {"pastReuse", {"studentId", "no", "kind", "sectionKey", "schoolYear", "score"}},
  };
  EXPECT_EQ(keys(out), (Texts{"classId", "sectionKey", "limitBytes", "members", "written",
                              "meanJaccard", "meanIndividuality", "duplicates", "similar",
                              "phrases", "openers", "closers", "traitOrders", "students",
                              "missing", "pastReuse", "thresholds"}));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.list);
    // Has to stop the test, since the next line reads the first row of the list.
    ASSERT_FALSE(out.at(c.list).empty());
    EXPECT_EQ(keys(out.at(c.list)[0]), c.keys);
  }
  // These two are objects, not lists of rows, so they are checked apart from the table.
  EXPECT_EQ(keys(out.at("students")[0].at("aiTell")), (Texts{"score", "signals"}));
  EXPECT_EQ(keys(out.at("thresholds")),
            (Texts{"similar", "pastReuse", "meanTarget", "lowIndividuality", "aiTellWarn",
                   "phraseMinChars", "phraseMinStudents"}));
}

}  // namespace
}  // namespace mireudam::ai::checks
