// Page heads and the student's part of a masked material: owners by the page batch or the
// caption, the lines each owner's segment gives, neighbours kept inside their segment.
#include "chat/tools/student_part.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mireudam::chat::tools {
namespace {

storage::ScanBatch batch_of(std::vector<std::pair<std::uint32_t, std::optional<std::string>>> pages) {
  storage::ScanBatch batch;
  for (auto& [n, id] : pages) {
    storage::ScanBatchPage page;
    page.n = n;
    page.student_id = id;
    batch.pages.push_back(page);
  }
  return batch;
}

TEST(StudentPartTest, ReadsPageHeads) {
  struct Case {
    const char* line;
    bool head;
    std::optional<std::uint32_t> number;
    std::optional<std::string> caption;
  };
  const std::vector<Case> cases = {
      {"[3쪽]", true, 3, std::nullopt},
      {"  [12쪽 · 학생A 명단]\r", true, 12, std::string("학생A 명단")},
      {"[3쪽 · ]", true, 3, std::string("")},
      {"[99999999999쪽]", true, std::nullopt, std::nullopt},
      {"[4294967295쪽]", true, 4294967295u, std::nullopt},
      {"[3쪽]뒤", false, std::nullopt, std::nullopt},
      {"[쪽]", false, std::nullopt, std::nullopt},
      {"[3쪽 · a]b]", false, std::nullopt, std::nullopt},
      {"[3 쪽]", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto head = page_head_of(c.line);
    ASSERT_EQ(head.has_value(), c.head) << c.line;
    if (!head) continue;
    EXPECT_EQ(head->number, c.number) << c.line;
    EXPECT_EQ(head->caption, c.caption) << c.line;
  }
}

TEST(StudentPartTest, TakesTheLinesEachOwnerGives) {
  const std::string text =
      "머리말 학생A 언급\n"
      "[1쪽]\n1 학생A 과학부\n메모\n"
      "[2쪽]\n2 학생B 방송부\n학생A와 짝\n끝줄\n"
      "[3쪽]\n3 학생C 미술부\n윗줄\n학생A가 도움\n아랫줄\n먼줄";
  const auto batch = batch_of({{1, "S1"}, {2, std::nullopt}, {3, "S9"}});
  EXPECT_EQ(student_part(text, batch, "S1", "학생A"),
            "머리말 학생A 언급\n"
            "[1쪽]\n1 학생A 과학부\n메모\n"
            "[2쪽]\n2 학생B 방송부\n학생A와 짝\n끝줄\n"
            "[3쪽]\n윗줄\n학생A가 도움\n아랫줄");

  // The same pages without a line naming the student on pages 2 and 3: only page 1.
  const std::string quiet =
      "[1쪽]\n1 학생A 과학부\n[2쪽]\n2 학생B 방송부\n[3쪽]\n3 학생C 미술부";
  EXPECT_EQ(student_part(quiet, batch, "S1", "학생A"), "[1쪽]\n1 학생A 과학부");
  // In the conversation of page 3's student, page 1 is another student's: its head and the line
  // naming the alias.
  EXPECT_EQ(student_part(quiet, batch, "S9", "학생A"),
            "[1쪽]\n1 학생A 과학부\n[3쪽]\n3 학생C 미술부");
}

TEST(StudentPartTest, CaptionsDecideWithoutABatchPage) {
  const std::string text =
      "[1쪽 · 학생AB]\n학생AB 메모\n[2쪽 · 학생A의 쪽]\n글\n[3쪽]\n셋째 쪽\n[99999999999쪽]\n학생A 끝";
  // Page 1 is another student's (학생AB is not 학생A); page 2 the student's; page 3 has no owner
  // and no hit; the page whose number does not fit has no owner but a hit, so it is whole.
  const std::string expected = "[2쪽 · 학생A의 쪽]\n글\n[99999999999쪽]\n학생A 끝";
  EXPECT_EQ(student_part(text, std::nullopt, "S1", "학생A"), expected);
  // A batch without pages of those numbers leaves the captions to decide.
  EXPECT_EQ(student_part(text, batch_of({{7, "S1"}}), "S1", "학생A"), expected);
}

TEST(StudentPartTest, NeighboursStayInsideTheirSegment) {
  // The hit ends the head-less segment: the next page's head is not its neighbour.
  EXPECT_EQ(student_part("위\n학생A\n[1쪽]\n남의 글", batch_of({{1, "S9"}}), "S1", "학생A"),
            "위\n학생A");
  // A hit right under another student's head: the head once, the hit, the line after.
  EXPECT_EQ(student_part("[3쪽]\n학생A 첫줄\n둘째\n셋째", batch_of({{3, "S9"}}), "S1", "학생A"),
            "[3쪽]\n학생A 첫줄\n둘째");
  // Two hits sharing a neighbour give it once; a head line naming the student is no hit.
  EXPECT_EQ(student_part("[3쪽 · 학생B]\n학생A 하나\n가운데\n학생A 둘\n끝", std::nullopt, "S1",
                         "학생A"),
            "[3쪽 · 학생B]\n학생A 하나\n가운데\n학생A 둘\n끝");
  EXPECT_EQ(student_part("[3쪽 · 학생B, 학생A]\n글", batch_of({{3, "S9"}}), "S1", "학생A"), "");
  EXPECT_EQ(student_part("학생A는 없음\n학생AB만", std::nullopt, "S1", "학생AB"), "학생A는 없음\n학생AB만");
  EXPECT_EQ(student_part("아무도 없음", std::nullopt, "S1", "학생A"), "");
}

}  // namespace
}  // namespace mireudam::chat::tools
