/*
 * Pins the wording of the drafting prompts, since a changed character changes what the model is
 * told. Whole prompts are compared with fixture files, while the rules for length, avoided words
 * and writing level are also tested alone. Those rules are text blocks that the system prompt
 * embeds, so their leading line breaks and bullet marks matter as much as their words.
 */
#include "chat/prompts/internal/draft_prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "support/env_guard.h"

namespace mireudam::chat {
namespace {

std::string fixture(const std::string& name) {
  return testing::read_bytes(std::string(MIREUDAM_FIXTURES) + "/chat/" + name);
}

// Lines count from 1, and the text must have at least that many: a failed find gives npos, and
// npos + 1 is 0, which would restart at the top. For a last line without a line break, substr cuts
// the oversized length at the end of the text.
std::string line_of(const std::string& text, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < number; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Moves on by one byte after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
    ++count;
  }
  return count;
}

TEST(DraftSystemPromptTest, HomeroomPromptMatchesTheFixedText) {
  const auto prompt =
      draft_system_prompt(*storage::section_spec("behavior"), 900, "", {}, std::nullopt);
  EXPECT_EQ(prompt, fixture("draft_system_homeroom_behavior_900.txt"));
  EXPECT_EQ(line_of(prompt, 13 + 7),  // the writing method adds seven lines before line 13
            "- 길이: 공백 포함 329자 안팎, 366자를 넘기지 않는다. 사실이 적으면 더 짧아도 된다.");
  EXPECT_EQ(prompt.find("세특은"), std::string::npos);
  // A leftover "${" would mean that a template slot was never filled.
  EXPECT_EQ(prompt.find("${"), std::string::npos);
}

TEST(DraftSystemPromptTest, SubjectPromptNamesTheSubjectAndHoldsItsRules) {
  const auto prompt = draft_system_prompt(*storage::section_spec("subject_detail"), 1500, "", {},
                                          std::string("국어"));
  EXPECT_EQ(prompt, fixture("draft_system_subject_korean_1500.txt"));
  EXPECT_NE(line_of(prompt, 1).find("「국어」 교사다"), std::string::npos);
  EXPECT_EQ(line_of(prompt, 9 + 7).rfind("- 세특은", 0), 0u);
  EXPECT_EQ(occurrences(prompt, "「국어」"), 3u);
  EXPECT_EQ(prompt.find("${"), std::string::npos);
  EXPECT_EQ(prompt.find("{subject}"), std::string::npos);
}

TEST(DraftSystemPromptTest, AvoidTextEndsTheLengthLine) {
  // The avoid text brings its own leading line break and bullet, so it can be attached directly to
  // the length line; an empty one leaves no blank line.
  const auto avoid = avoid_rule({"학급"}, {});
  const auto prompt =
      draft_system_prompt(*storage::section_spec("club"), 1500, avoid, {}, std::nullopt);
  EXPECT_NE(prompt.find("사실이 적으면 더 짧아도 된다.\n- 같은 반 다른 학생 글과 닮지 않게, 다음 "
                        "말로 글이나 문장을 시작하지 않는다: 학급\n- 다 쓴 뒤"),
            std::string::npos);
  EXPECT_NE(prompt.find("「동아리활동」"), std::string::npos);
}

TEST(LengthRuleTest, CountsFromBytes) {
  struct Case {
    std::uint32_t limit;
    LengthTarget target;
    std::string expected_part;
  } const kCases[] = {
      {900, {}, "길이: 공백 포함 329자 안팎, 366자를 넘기지 않는다."},
      {1500, {}, "길이: 공백 포함 549자 안팎, 610자를 넘기지 않는다."},
      {1500, {true, 0}, "길이: 공백 포함 549자 안팎, 610자를 넘기지 않는다."},
      {1500,
       {true, 1000},
       "목표는 1,000바이트(공백 포함 약 407자)다. 이 길이에 가깝게 쓰되 610자를"},
      {1500, {true, 1400}, "목표는 1,400바이트(공백 포함 약 569자)다."},
      // A target at the limit is aimed at 90 % of it: fewer characters than a target of 1,400.
      {1500, {true, 1500}, "목표는 1,500바이트(공백 포함 약 549자)다."},
      {1500, {true, 4000}, "목표는 1,500바이트(공백 포함 약 549자)다."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected_part);
    EXPECT_NE(length_rule(c.limit, c.target).find(c.expected_part), std::string::npos)
        << length_rule(c.limit, c.target);
  }
  EXPECT_EQ(
      length_rule(900, {true, 500}),
      "길이: 교사가 정한 목표는 500바이트(공백 포함 약 203자)다. 이 길이에 가깝게 쓰되 366자를 "
      "넘기지 않는다. 사실이 모자라 목표에 못 미치면 지어내지 말고, 쓴 장면의 상황·방법·의미를 "
      "더 풀어 쓴다(새 사건, 숫자, 결과, 대사, 감정은 넣지 않는다). 그래도 모자라면 짧은 대로 "
      "내고 short에 까닭을, ask에 빠진 사실을 묻는 질문을 적는다.");
}

// Values outside the range of the unsigned type are held at its ends: -3.0 gives 0 and 1e12 gives
// 4294967295.
TEST(LengthRuleTest, RoundsHalfAwayFromZeroWithinAnUnsignedCount) {
  EXPECT_EQ(round_to_count(406.5), 407u);
  EXPECT_EQ(round_to_count(406.49), 406u);
  EXPECT_EQ(round_to_count(-3.0), 0u);
  EXPECT_EQ(round_to_count(1e12), 4294967295u);
  // The largest possible limit must still give correct counts, so the arithmetic may not wrap at
  // 32 bits.
  EXPECT_EQ(length_rule(4294967295u, {}).find("길이: 공백 포함 1571329498자 안팎, 1745921665자"),
            0u);
}

TEST(AvoidRuleTest, EachListGivesItsOwnLine) {
  EXPECT_EQ(avoid_rule({}, {}), "");
  EXPECT_EQ(avoid_rule({"학급", "모둠"}, {}),
            "\n- 같은 반 다른 학생 글과 닮지 않게, 다음 말로 글이나 문장을 시작하지 않는다: 학급, "
            "모둠");
  EXPECT_EQ(avoid_rule({}, {"기대됨.", "보여 줌."}),
            "\n- 다음 말로 글을 끝내지 않는다: 기대됨., 보여 줌.");
  // With both lists filled, each contributes one bullet, and both start with the same "\n- ".
  EXPECT_EQ(occurrences(avoid_rule({"a"}, {"b"}), "\n- "), 2u);
}

TEST(WritingLevelRulesTest, NamesTheLevelAndFallsBackAboveBasic) {
  const auto basic = writing_level_rules(storage::ClassLevel::kBasic, LevelReader::kDraftingReply);
  EXPECT_EQ(basic,
            "[글 수준] 기본 (교사가 정한 이 학생의 글 수준)\n"
            "- 구조: 학생이 한 활동을 일어난 차례로, 활동마다 한두 문장으로 쓴다.\n"
            "- 강조: 무엇에 참여하고 무엇을 맡아 했는지.\n"
            "- 낱말: 참여함, 맡음, 정리함처럼 담백한 말. 평가어와 역량 이름은 쓰지 않는다.\n"
            "- 수준은 쓰는 방식만 정한다. 기록에 없는 활동, 결과, 칭찬을 지어내지 않는다.\n"
            "- 성적, 등급, 석차, 점수는 쓰지 않는다.");
  // This start is the same for both readers. What follows differs: a drafting reply reports the
  // lowered level in its "short" field, a free answer says it in the answer itself.
  const std::string fall_back =
      "\n- 기록이 이 수준을 받쳐 주지 못하면 기록이 받쳐 주는 수준으로 쓰고, ";
  const auto growth =
      writing_level_rules(storage::ClassLevel::kGrowth, LevelReader::kDraftingReply);
  EXPECT_NE(growth.find(fall_back + "short에 \"기록이 적어 성장 수준으로 썼어요\"처럼 실제로 쓴 "
                                    "수준을 한 줄로 알린다.\n- 성적,"),
            std::string::npos);
  const auto agent = writing_level_rules(storage::ClassLevel::kGrowth, LevelReader::kFreeAnswer);
  EXPECT_NE(agent.find(fall_back + "답에서 \"기록이"), std::string::npos);

  struct Case {
    storage::ClassLevel level;
    std::string head;
  } const kNames[] = {{storage::ClassLevel::kBasic, "[글 수준] 기본 ("},
                      {storage::ClassLevel::kGrowth, "[글 수준] 성장 ("},
                      {storage::ClassLevel::kStrength, "[글 수준] 역량 ("},
                      {storage::ClassLevel::kOutstanding, "[글 수준] 탁월 ("}};
  for (const Case& c : kNames) {
    SCOPED_TRACE(c.head);
    const auto block = writing_level_rules(c.level, LevelReader::kFreeAnswer);
    EXPECT_EQ(block.rfind(c.head, 0), 0u);
    // Basic has five bullets. The higher levels add the fallback bullet, which basic lacks because
    // there is no lower level to fall back to.
    EXPECT_EQ(occurrences(block, "\n- "), c.level == storage::ClassLevel::kBasic ? 5u : 6u);
  }
}

TEST(AgentFactRulesTest, PlacesTheSubjectRulesBeforeTheWritingMethod) {
  // Without a subject the rules come from a separate fixture, so both forms must be updated when
  // the shared wording changes.
  EXPECT_EQ(agent_fact_rules(std::nullopt), fixture("agent_fact_rules.txt"));
  EXPECT_EQ(agent_fact_rules(std::string("국어")), fixture("agent_fact_rules_subject.txt"));
}

}  // namespace
}  // namespace mireudam::chat
