// The agent's system-prompt texts against goldens written out line by line from the texts the
// AI is to read (tests/fixtures/chat/agent/), with the subject name filled in, and the sections
// block: one line per writable section with its byte limit and character estimate.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "chat/agent/agent_prompts.h"
#include "chat/prompts/internal/draft_prompts.h"
#include "support/agent_fixture.h"

namespace mireudam::chat::agent::test {
namespace {

// Binary mode keeps the bytes as they are, since the texts are compared exactly. A file that
// cannot be opened is reported here by name and gives an empty string, so the comparison in the
// caller fails as well.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/chat/agent/" + name + ".txt",
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string replaced(std::string text, const std::string& subject) {
  for (std::size_t at = text.find("{subject}"); at != std::string::npos;
       at = text.find("{subject}", at)) {
    // The placeholder "{subject}" is nine bytes long. The next search starts where the subject was
    // just inserted, so a subject that contains the placeholder itself would keep this loop
    // running for ever.
    text.replace(at, 9, subject);
  }
  return text;
}

TEST(AgentPromptsTest, TextsMatchTheirGoldens) {
  struct Case {
    AgentPromptKind kind;
    const char* golden;
    std::size_t lines;
  };
  const Case cases[] = {
      {AgentPromptKind::kGeneral, "general_prompt", 11},
      {AgentPromptKind::kRoom, "room_prompt", 13},
      {AgentPromptKind::kSubjectRoom, "subject_room_prompt", 14},
      {AgentPromptKind::kStudent, "student_prompt", 13},
      {AgentPromptKind::kSubjectStudent, "subject_student_prompt", 13},
  };
  // The subject is passed for each kind, also where a prompt might not use it; a golden without
  // the placeholder goes through replaced unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string text = agent_system_prompt(c.kind, "수학");
    EXPECT_EQ(text, replaced(golden(c.golden), "수학"));
    // The number of line breaks plus one equals the number of lines only because the text has no
    // line break at its end, which the next check makes sure of.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, c.lines);
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_EQ(text.find("{subject}"), std::string::npos);
  }
  EXPECT_NE(agent_system_prompt(AgentPromptKind::kSubjectRoom, "수학").find("「수학」 교과 담당"),
            std::string::npos);
  // These blocks take no subject and are compared with their files byte for byte, so a line break
  // added at the end of a fixture is enough to fail the test.
  EXPECT_EQ(general_file_block(), golden("general_file_block"));
  EXPECT_EQ(record_file_block(), golden("record_file_block"));
  EXPECT_EQ(web_search_block(), golden("web_block"));
}

class SectionsBlockTest : public tools::test::AgentFixture {};

TEST_F(SectionsBlockTest, OneLinePerSectionWithItsLimitAndEstimate) {
  const std::string homeroom =
      sections_block({"behavior", "autonomy", "career", "club"}, *store_, std::nullopt);
  // The limit is given in bytes and the estimate in characters, so the two numbers differ widely:
  // 900 bytes stand beside about 329 characters here, and 1500 beside about 549 further down.
  ASSERT_TRUE(homeroom.starts_with("[생기부 칸]\n- behavior (행동특성 및 종합의견): 900바이트 이하, "
                                   "공백 포함 약 329자. 구성: "))
      << homeroom;
  for (const char* key : {"autonomy", "career", "club"}) {
    EXPECT_NE(homeroom.find(std::string("\n- ") + key + " ("), std::string::npos) << key;
  }
  const std::string rules = agent_fact_rules(std::nullopt);
  // The line breaks of the rules are subtracted, so rewording the rules does not disturb the
  // count. The 7 is made of 1 after the heading, 3 between the four section lines, and 3 around
  // the rules heading, which has a blank line before it.
  EXPECT_EQ(std::count(homeroom.begin(), homeroom.end(), '\n') -
                std::count(rules.begin(), rules.end(), '\n'),
            7);  // the heading, three joins between four lines, the rules heading
  EXPECT_NE(homeroom.find("1500바이트 이하, 공백 포함 약 549자."), std::string::npos);
  EXPECT_TRUE(homeroom.ends_with("\n\n[글 규칙]\n" + agent_fact_rules(std::nullopt)));

  // With a subject, the rules at the end must be the ones for that subject, not the homeroom rules
  // used above.
  const std::string subject = sections_block({"subject_detail"}, *store_, "수학");
  EXPECT_TRUE(subject.starts_with("[생기부 칸]\n- subject_detail ("));
  EXPECT_TRUE(subject.ends_with("\n\n[글 규칙]\n" + agent_fact_rules("수학")));
  // A key that carries the subject's name has no line of its own; the subject's section goes by
  // the key subject_detail.
  EXPECT_FALSE(section_line("subject:수학", *store_));
}

}  // namespace
}  // namespace mireudam::chat::agent::test
