/*
 * Checks the validators for check rules, taxonomies and interview sets, which report a single
 * problem as text. Each test takes the valid built-in value of 2026, lists small changes with the
 * exact message expected, and lets run_cases apply them one at a time. Cases that break two rules
 * at once fix the order in which a validator checks, so moving a check can fail a test even when
 * every rule still holds.
 */
#include "storage/catalog_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "storage/builtin_catalogs.h"

namespace mireudam::storage {
namespace {

// The first problem reported, or "" for a valid value.
std::string problem_of(const Result<void>& checked) { return checked ? "" : checked.error(); }

// The name is used to label a failure, and change edits a copy of the base in place.
template <class Value>
struct Case {
  const char* name;
  std::function<void(Value&)> change;
  std::string problem;  // "" when the changed value passes
};

// Each case changes the valid built-in value of 2026 and expects exactly its first problem.
template <class Value, class Validate>
void run_cases(const Value& base, std::span<const Case<Value>> cases, Validate validate) {
  // The base has to pass first, or a case could report a problem it did not cause. A failure here
  // leaves only this function, and the calling test goes on.
  ASSERT_EQ(problem_of(validate(base)), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one change from leaking into the next.
    Value changed = base;
    c.change(changed);
    EXPECT_EQ(problem_of(validate(changed)), c.problem);
  }
}

TEST(CatalogValidationTest, CheckRulesReportTheirFirstProblem) {
  using R = CheckRules;
  // Both ends of the ranges are tried: ratios may be 0 or 1, scores may reach 100, and the weights
  // must add up to 1 to 100. The sum needs more than 32 bits: 4294967295 twice plus 2 is
  // 8589934592, which would wrap to 0 and put the wrong number in the message.
  const Case<R> kCases[] = {
      {"ratio 0", [](R& r) { r.thresholds.similar = 0; }, ""},
      {"ratio 1", [](R& r) { r.report.mean_target = 1; }, ""},
      {"ratio above 1", [](R& r) { r.thresholds.similar = 1.0000001; },
       "thresholds.similar는 0~1이어야 합니다"},
      {"negative ratio", [](R& r) { r.ai_tell.uniform_cv = -0.1; },
       "aiTell.uniformCv는 0~1이어야 합니다"},
      {"ratios in order",
       [](R& r) {
         // pastReuse is changed first here but vagueShare is reported: the order is the
         // validator's own, with the aiTell ratios ahead of the report ones.
         r.report.past_reuse = 2;
         r.ai_tell.vague_share = 2;
       },
       "aiTell.vagueShare는 0~1이어야 합니다"},
      {"warnAt 100", [](R& r) { r.ai_tell.warn_at = 100; }, ""},
      {"warnAt 101", [](R& r) { r.ai_tell.warn_at = 101; }, "점수 기준은 0~100이어야 합니다"},
      {"lowIndividuality 101", [](R& r) { r.thresholds.low_individuality = 101; },
       "점수 기준은 0~100이어야 합니다"},
      {"weights sum 0", [](R& r) { r.ai_tell.weights = {}; },
       "aiTell.weights의 합은 1~100이어야 합니다(지금 0)"},
      {"weights sum 1", [](R& r) { r.ai_tell.weights = {0, 0, 0, 0, 0, 1}; }, ""},
      {"weights sum 101", [](R& r) { r.ai_tell.weights.uniform += 1; },
       "aiTell.weights의 합은 1~100이어야 합니다(지금 101)"},
      {"weights sum beyond 32 bits",
       [](R& r) { r.ai_tell.weights = {4294967295u, 4294967295u, 2, 0, 0, 0}; },
       "aiTell.weights의 합은 1~100이어야 합니다(지금 8589934592)"},
      {"negative adjective rate", [](R& r) { r.ai_tell.adjectives_per_500 = -1; },
       "aiTell.adjectivesPer500은 0 이상이어야 합니다"},
      {"no trait labels", [](R& r) { r.trait_label_only.labels.clear(); },
       "traitLabelOnly의 labels·endings가 비어 있습니다"},
      {"no trait endings", [](R& r) { r.trait_label_only.endings.clear(); },
       "traitLabelOnly의 labels·endings가 비어 있습니다"},
      {"a bad ratio comes before empty labels",
       [](R& r) {
         // All ratios are checked before the label lists, even this one from the report group.
         r.trait_label_only.labels.clear();
         r.report.past_reuse = 1.5;
       },
       "report.pastReuse는 0~1이어야 합니다"},
      {"phraseMinStudents 2", [](R& r) { r.report.phrase_min_students = 2; }, ""},
      {"phraseMinStudents 1", [](R& r) { r.report.phrase_min_students = 1; },
       "report.phraseMinStudents는 2 이상이어야 합니다"},
      {"cliche matching the empty text", [](R& r) { r.ai_tell.cliches.push_back("a*"); },
       "aiTell.cliches 「a*」: 빈 글에도 맞는 패턴입니다"},
      {"lists in order",
       [](R& r) {
         // Both patterns match the empty text, b? by taking no letter and (x|) through its empty
         // branch. Competency is checked before speculation, so its pattern is the one named.
         r.ai_tell.speculation.insert(r.ai_tell.speculation.begin(), "b?");
         r.ai_tell.competency.push_back("(x|)");
       },
       "aiTell.competency 「(x|)」: 빈 글에도 맞는 패턴입니다"},
  };
  const CheckRules base = builtin_check_rules().at(2026);
  // The value type is spelled out because a span parameter cannot be deduced from an array.
  run_cases<R>(base, kCases, validate_check_rules);

  // Outside the subset, or refused by the engine: the list, the pattern and a reason.
  const std::pair<const char*, const char*> kRefused[] = {{"speculation", "a.b"},
                                                          {"cliches", "(a"}};
  // Here the reason is not compared word for word. The message must start with the list and the
  // pattern and have something after them.
  for (const auto& [list, pattern] : kRefused) {
    SCOPED_TRACE(pattern);
    CheckRules changed = base;
    // This must be a reference: with a copy the bad pattern would never reach the rules being
    // validated.
    auto& patterns =
        std::string_view(list) == "cliches" ? changed.ai_tell.cliches : changed.ai_tell.speculation;
    patterns.push_back(pattern);
    const std::string prefix = std::string("aiTell.") + list + " 「" + pattern + "」: ";
    const std::string problem = problem_of(validate_check_rules(changed));
    EXPECT_TRUE(problem.starts_with(prefix)) << problem;
    EXPECT_GT(problem.size(), prefix.size());
  }
}

TEST(CatalogValidationTest, CardListsReportTheirFirstProblem) {
  using T = Taxonomy;
  // Blank means more than empty: the ideographic space U+3000 and a tab count as blank too. The
  // cases index up to the third trait and the second concern kind, so the built-in lists must be
  // at least that long.
  const Case<T> kCases[] = {
      {"no traits", [](T& t) { t.traits.clear(); }, "traits가 비어 있습니다."},
      {"blank code", [](T& t) { t.traits[1].code = " \u3000"; },
       "traits에 code나 label이 빈 항목이 있습니다."},
      {"blank label", [](T& t) { t.traits[0].label = "\t"; },
       "traits에 code나 label이 빈 항목이 있습니다."},
      {"repeated code",
       [](T& t) {
         // The equal codes are the first and the third, so comparing neighbours would not be
         // enough to find them.
         t.traits[0].code = "kind";
         t.traits[2].code = "kind";
       },
       "traits의 code가 겹칩니다: kind"},
      {"a trailing space makes another code",
       [](T& t) {
         // Codes are compared as written, without trimming, so "kind" and "kind " are two codes.
         t.traits[0].code = "kind";
         t.traits[2].code = "kind ";
       },
       ""},
      {"repeated concern code",
       [](T& t) {
         t.concern_kinds[0].code = "c";
         t.concern_kinds.push_back(t.concern_kinds[0]);
       },
       "concernKinds의 code가 겹칩니다: c"},
      {"one blank concern code", [](T& t) { t.concern_kinds[0].code = ""; }, ""},
      {"two blank concern codes",
       [](T& t) {
         // Concern codes are checked for repeats but not for being blank. One empty code passes;
         // two are equal to each other, and the message then ends with the empty code after the
         // colon.
         t.concern_kinds[0].code = "";
         t.concern_kinds[1].code = "";
       },
       "concernKinds의 code가 겹칩니다: "},
      {"no roles", [](T& t) { t.roles.clear(); }, "roles·careerSources가 비어 있습니다."},
      {"no career sources", [](T& t) { t.career_sources.clear(); },
       "roles·careerSources가 비어 있습니다."},
  };
  run_cases<T>(builtin_taxonomies().at(2026), kCases, validate_taxonomy);
}

// The built-in questions: b1_traits (cards), b2_scene (text, repeatFor b1_traits), b3_change,
// a1_role, a2_scene, c1_interest, c2_change, k1_scene, x1_concern, q_quote and q_artifact
// (attach).
TEST(CatalogValidationTest, QuestionSetsReportTheirFirstProblem) {
  using S = InterviewSet;
  // Returns a reference so that a case can edit the question in place. An unknown id throws, so
  // renaming a built-in question makes its cases fail loudly instead of changing nothing.
  auto question = [](S& s, std::string_view id) -> InterviewQuestion& {
    for (auto& q : s.questions) {
      if (q.id == id) return q;
    }
    throw std::out_of_range(std::string(id));
  };
  // Ids may have up to 64 characters, and a bad one is quoted in the message with its special
  // characters escaped. The zero byte is added as a separate string because a plain literal would
  // end at it.
  const Case<S> kCases[] = {
      {"no questions", [](S& s) { s.questions.clear(); }, "질문이 없습니다."},
      {"two repeated questions before any id",
       [&](S& s) {
         // b2_scene already repeats b1_traits, so k1_scene makes a second repeatFor. The new id is
         // bad as well, because of its space, but the count is checked before any id.
         question(s, "b1_traits").id = "bad id";
         question(s, "k1_scene").repeat_for = "b1_traits";
       },
       "repeatFor는 질문 하나에만 쓸 수 있습니다."},
      {"id of 64 letters", [&](S& s) { question(s, "k1_scene").id = std::string(64, 'k'); }, ""},
      {"id of 65 letters", [&](S& s) { question(s, "k1_scene").id = std::string(65, 'k'); },
       "질문 id는 영문·숫자·_·- 로만 씁니다: \"" + std::string(65, 'k') + "\""},
      {"empty id", [&](S& s) { question(s, "k1_scene").id = ""; },
       "질문 id는 영문·숫자·_·- 로만 씁니다: \"\""},
      {"Korean id", [&](S& s) { question(s, "k1_scene").id = "장면"; },
       "질문 id는 영문·숫자·_·- 로만 씁니다: \"장면\""},
      {"escaped id",
       [&](S& s) { question(s, "k1_scene").id = "a.\"\\\t\n\r" + std::string(1, '\0'); },
       "질문 id는 영문·숫자·_·- 로만 씁니다: \"a.\\\"\\\\\\t\\n\\r\\0\""},
      {"control and combining characters",
       [&](S& s) {
         // The literal is split after \x7f because the hex escape would otherwise take in the
         // following e. In the message the delete character, the combining accent and the no-break
         // space are written as code points, while the e and the plain space stay.
         question(s, "k1_scene").id =
             "\x7f"
             "e\u0301\u00a0 ";
       },
       "질문 id는 영문·숫자·_·- 로만 씁니다: \"\\u{7f}e\\u{301}\\u{a0} \""},
      {"repeated id", [&](S& s) { question(s, "k1_scene").id = "a2_scene"; },
       "질문 a2_scene: id가 겹칩니다."},
      {"blank title", [&](S& s) { question(s, "b2_scene").title = " \u3000"; },
       "질문 b2_scene: title이 비어 있습니다."},
      {"required cards", [&](S& s) { question(s, "b1_traits").required = true; },
       "질문 b1_traits: cards·attach 질문은 required일 수 없습니다(메모를 따로 만들지 않음)."},
      {"required attach", [&](S& s) { question(s, "q_quote").required = true; },
       "질문 q_quote: cards·attach 질문은 required일 수 없습니다(메모를 따로 만들지 않음)."},
      {"empty section", [&](S& s) { question(s, "k1_scene").section = ""; }, ""},
      {"subject section", [&](S& s) { question(s, "k1_scene").section = "subject"; },
       "질문 k1_scene: 알 수 없는 항목입니다: subject"},
      {"capitalised section", [&](S& s) { question(s, "k1_scene").section = "Club"; },
       "질문 k1_scene: 알 수 없는 항목입니다: Club"},
      {"unknown note section",
       [&](S& s) {
         // The valid club comes first, so the message must name the key that is unknown and not
         // simply the first one.
         question(s, "k1_scene").note_mapping->section_keys = {"club", "subject"};
       },
       "질문 k1_scene: noteMapping.sectionKeys에 알 수 없는 항목: subject"},
      {"no note sections", [&](S& s) { question(s, "k1_scene").note_mapping->section_keys = {}; },
       ""},
      {"role without options", [&](S& s) { question(s, "a1_role").options.reset(); },
       "질문 a1_role: options가 필요합니다."},
      {"repeatFor to a later question",
       [&](S& s) {
         // The built-in repeatFor is removed first; with two of them the one-question limit would
         // be reported instead. x1_concern exists but comes later, which is not allowed.
         question(s, "b2_scene").repeat_for.reset();
         question(s, "b3_change").repeat_for = "x1_concern";
       },
       "질문 b3_change: repeatFor는 앞에 나온 cards 질문의 id여야 합니다."},
      {"repeatFor to an earlier text question",
       [&](S& s) {
         // b2_scene does come earlier, but it is a text question, and only cards can be repeated.
         question(s, "b2_scene").repeat_for.reset();
         question(s, "b3_change").repeat_for = "b2_scene";
       },
       "질문 b3_change: repeatFor는 앞에 나온 cards 질문의 id여야 합니다."},
      {"repeatFor to itself", [&](S& s) { question(s, "b2_scene").repeat_for = "b2_scene"; },
       "질문 b2_scene: repeatFor는 앞에 나온 cards 질문의 id여야 합니다."},
      {"attach without its field",
       [&](S& s) { question(s, "q_quote").note_mapping->field.reset(); },
       "질문 q_quote: attach에는 noteMapping.field가 필요합니다."},
      {"attach without a mapping", [&](S& s) { question(s, "q_quote").note_mapping.reset(); },
       "질문 q_quote: attach에는 noteMapping.field가 필요합니다."},
      {"change without a mapping", [&](S& s) { question(s, "c2_change").note_mapping.reset(); },
       "질문 c2_change: noteMapping이 필요합니다."},
      {"cards without a mapping", [&](S& s) { question(s, "b1_traits").note_mapping.reset(); }, ""},
  };
  // The last cases show which kinds need a noteMapping: change and attach do, and attach also
  // needs its field, while cards pass without one.
  run_cases<S>(builtin_interview_sets().at(2026), kCases, validate_interview_set);
}

}  // namespace
}  // namespace mireudam::storage
