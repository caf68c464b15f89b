/*
 * Checks the scoring of sentences for signs of machine-written style. ai_tell takes the sentences,
 * a parallel list of flags telling which are specific, and the rules; it returns a capped score
 * with one signal for a kind that fires. The tests look up a signal by kind and compare its count,
 * its terms and its sentence numbers, which start at 1. The message, the JSON and the pattern
 * cache beneath the matching are checked separately.
 */
#include "drafting/checks/internal/ai_tell.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "drafting/checks/internal/regex_cache.h"
#include "json/json_write.h"
#include "storage/catalog_years.h"

namespace mireudam::ai::checks {
namespace {

using Words = std::vector<std::string>;

// The static keeps the rules alive, so the returned reference stays valid between tests. A test
// that needs other limits copies them with auto and changes the copy.
const storage::AiTellRules& builtin() {
  static const auto rules = storage::builtin_check_rules_for_year(2026);
  return rules->ai_tell;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Points into tell, so the result must not outlive it; with a temporary it is usable only within
// the same expression. Null means the kind did not fire.
const AiTellSignal* find_signal(const AiTell& tell, AiTellKind kind) {
  for (const AiTellSignal& signal : tell.signals) {
    if (signal.kind == kind) return &signal;
  }
  return nullptr;
}

TEST(AiTellTest, NoSentencesScoreNothing) { EXPECT_EQ(ai_tell({}, {}, builtin()), AiTell{}); }

// The rate is matches per 500 characters. Three matches in a short text give 3 and do not fire,
// four give 4 and do; 7 in 1003 characters give about 3.49 and fire.
TEST(AiTellTest, AdjectivesPerFiveHundredCharacters) {
  struct Case {
    const char* name;
    Words sentences;
    bool fires;
    std::uint32_t count = 0;
  };
  // 100 characters each; the denominator is at least 500 characters.
  const std::string one = "우수" + repeat("가", 98);
  // Six characters of adjectives and 494 of filler. Two of these and one character between them
  // make the 1001 of the case name, just under 3 per 500.
  const std::string three = "우수우수우수" + repeat("가", 494);  // 500 characters
  const Case kCases[] = {
      {"3 in 300 characters", {one, one, one}, false},
      {"4 in 400 characters", {one, one, one, one}, true, 4},
      {"6 in 1001 characters", {three, three}, false},
      {"7 in 1003 characters", {three, three + "우수"}, true, 7},
      {"each entry counts on its own", {"뛰어나고 뛰어난 " + one, "뛰어난 성적"}, true, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const AiTell tell = ai_tell(c.sentences, {}, builtin());
    const AiTellSignal* signal = find_signal(tell, AiTellKind::kAdjective);
    ASSERT_EQ(signal != nullptr, c.fires);
    if (signal) {
      EXPECT_EQ(signal->count, c.count);
    }
  }
  const AiTell tell = ai_tell({"뛰어나고 뛰어난 " + one, "뛰어난 성적"}, {}, builtin());
  // 뛰어난 matches in both sentences and is counted twice, but it is listed once, which is why a
  // count of 4 goes with three terms.
  EXPECT_EQ(find_signal(tell, AiTellKind::kAdjective)->terms, (Words{"뛰어나", "뛰어난", "우수"}));
  EXPECT_EQ(find_signal(tell, AiTellKind::kAdjective)->sentences,
            (std::vector<std::uint32_t>{1, 2}));
}

TEST(AiTellTest, OverlappingClichesCountOnce) {
  const Words overlapping = {"이를 통해 리더십을 함양함"};
  auto rules = builtin();
  // A limit of 0 lets one match fire, so the count shows that the overlapping phrases were taken
  // as one.
  rules.cliches_max = 0;
  const AiTell tell = ai_tell(overlapping, {}, rules);
  const AiTellSignal* signal = find_signal(tell, AiTellKind::kCliche);
  ASSERT_TRUE(signal);
  EXPECT_EQ(signal->count, 1u);
  EXPECT_EQ(signal->terms, (Words{"이를 통해"}));

  const std::string with_cliche = "봉사에 참여했을 뿐만 아니라";
  // Two clichés stay within the built-in limit. The next text has three, one in the first sentence
  // and two in the third, and fires.
  EXPECT_FALSE(
      find_signal(ai_tell({with_cliche, with_cliche}, {}, builtin()), AiTellKind::kCliche));
  const AiTell three = ai_tell({with_cliche, "발표", with_cliche + " 이를 통해"}, {}, builtin());
  ASSERT_TRUE(find_signal(three, AiTellKind::kCliche));
  EXPECT_EQ(find_signal(three, AiTellKind::kCliche)->sentences, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(find_signal(three, AiTellKind::kCliche)->terms, (Words{"뿐만 아니라", "이를 통해"}));
}

// A flag of true marks a sentence as specific. It takes that sentence out of the competency count
// but has no effect on speculation.
TEST(AiTellTest, CompetencyOnlyInGeneralSentencesSpeculationEverywhere) {
  const Words sentences = {"리더십 역량을 갖춤", "3월에 역량을 보였고 성장할 것으로 기대됨"};
  const AiTell tell = ai_tell(sentences, {false, true}, builtin());
  const AiTellSignal* competency = find_signal(tell, AiTellKind::kCompetency);
  ASSERT_TRUE(competency);
  EXPECT_EQ(competency->count, 1u);
  EXPECT_EQ(competency->sentences, (std::vector<std::uint32_t>{1}));
  const AiTellSignal* speculation = find_signal(tell, AiTellKind::kSpeculation);
  ASSERT_TRUE(speculation);
  EXPECT_EQ(speculation->sentences, (std::vector<std::uint32_t>{2}));
  // Unlike clichés, speculation patterns that overlap count separately: the end of the second
  // sentence matches all four.
  EXPECT_EQ(speculation->terms, (Words{"기대됨", "할 것으로", "것으로 기대", "성장할 것"}));
  EXPECT_EQ(speculation->count, 4u);
  EXPECT_FALSE(find_signal(ai_tell({"역량"}, {true}, builtin()), AiTellKind::kCompetency));
}

// Vague needs more than half of the sentences to lack specifics: 2 of 4 is not enough, 3 of 4 is.
TEST(AiTellTest, VagueAndUniformUseStrictComparisons) {
  const Words four = {repeat("가", 30), repeat("나", 31), repeat("다", 29), repeat("라", 30)};
  const AiTell half = ai_tell(four, {true, false, true, false}, builtin());
  EXPECT_FALSE(find_signal(half, AiTellKind::kVague));
  ASSERT_TRUE(find_signal(half, AiTellKind::kUniform));
  EXPECT_EQ(find_signal(half, AiTellKind::kUniform)->count, 4u);

  // A missing flag counts as not specific.
  const AiTell most = ai_tell(four, {true}, builtin());
  const AiTellSignal* vague = find_signal(most, AiTellKind::kVague);
  ASSERT_TRUE(vague);
  EXPECT_EQ(vague->count, 3u);
  EXPECT_EQ(vague->sentences, (std::vector<std::uint32_t>{2, 3, 4}));

  // Three sentences of similar length are too few for the uniform signal. One much shorter
  // sentence among four also prevents it, and so do four sentences of a single punctuation mark.
  EXPECT_FALSE(find_signal(ai_tell({four[0], four[1], four[2]}, {true, true, true}, builtin()),
                           AiTellKind::kUniform));
  const Words uneven = {repeat("가", 10), repeat("나", 31), repeat("다", 29), repeat("라", 30)};
  EXPECT_FALSE(find_signal(ai_tell(uneven, {}, builtin()), AiTellKind::kUniform));
  EXPECT_FALSE(find_signal(ai_tell({"!", "?", ".", ","}, {}, builtin()), AiTellKind::kUniform));
}

TEST(AiTellTest, ScoreIsTheCappedSumOfWeights) {
  // Holds a match for the four word-based kinds. Repeated four times without flags, it is also
  // vague and uniform, which makes the six signals.
  const std::string line = "이를 통해 뛰어난 우수 탁월 역량을 보였으며 성장할 것임";
  const Words sentences = {line, line, line, line};
  AiTell tell = ai_tell(sentences, {}, builtin());
  EXPECT_EQ(tell.signals.size(), 6u);
  EXPECT_EQ(tell.score, 100u);

  auto heavy = builtin();
  // The weights add up to 540, so the score reaches 100 only through the cap.
  heavy.weights = {90, 90, 90, 90, 90, 90};
  EXPECT_EQ(ai_tell(sentences, {}, heavy).score, 100u);
  EXPECT_EQ(ai_tell({"평범한 문장"}, {false}, builtin()).score, 20u);  // vague only
}

TEST(AiTellTest, MessageAndJson) {
  // Built by hand, so the wording and JSON are tested apart from the detection. A signal without
  // sentences gets no number list in the message but keeps its empty arrays in the JSON.
  const AiTell tell{50,
                    {{AiTellKind::kCliche, 3, {2, 3}, {"이를 통해"}},
                     {AiTellKind::kVague, 3, {1, 2, 4}, {}},
                     {AiTellKind::kUniform, 4, {}, {}}}};
  EXPECT_EQ(ai_tell_message(tell),
            "AI 티 50점: 상투 연결(2, 3번), 구체성 부족(1, 2, 4번), 문장 길이 균일. 평가하는 말 "
            "대신 이 학생의 장면·행동으로 쓰면 낮아집니다.");
  EXPECT_EQ(json::to_compact_text(ai_tell_json(tell)),
            R"({"score":50,"signals":[{"kind":"cliche","count":3,"sentences":[2,3],)"
            R"("terms":["이를 통해"]},{"kind":"vague","count":3,"sentences":[1,2,4],"terms":[]},)"
            R"({"kind":"uniform","count":4,"sentences":[],"terms":[]}]})");
}

TEST(AiTellTest, PatternsThatDoNotCompileAreSkipped) {
  EXPECT_EQ(cached_regex("(역량"), nullptr);
  // Asked again because a failed pattern must give null on later lookups too, not just on the
  // first.
  EXPECT_EQ(cached_regex("(역량"), nullptr);
  EXPECT_EQ(cached_regex("역량"), cached_regex("역량"));  // compiled once, shared
  auto rules = builtin();
  // The broken pattern comes first, so the test fails if it stops the patterns after it from being
  // tried.
  rules.competency = {"(역량", "소양"};
  const AiTell tell = ai_tell({"역량과 소양"}, {false}, rules);
  ASSERT_TRUE(find_signal(tell, AiTellKind::kCompetency));
  EXPECT_EQ(find_signal(tell, AiTellKind::kCompetency)->terms, (Words{"소양"}));
  // Matches are grouped by pattern in list order, not by position in the text, and the unclosed
  // "[" adds nothing.
  EXPECT_EQ(all_matches("a가a가", {"a", "[", "가"}), (Words{"a", "a", "가", "가"}));
}

}  // namespace
}  // namespace mireudam::ai::checks
