// The web checks over the fixture's store and a general conversation's alias table: the compact
// name test, the masking of what passes, and the record of a search the tool made on its own.
#include "chat/tools/web/web_checks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/tools/web/web_test_support.h"

namespace mireudam::chat::tools {
namespace {

using test::agent_names_in;
using Sources = std::vector<storage::WebSource>;

// Only the name loses its white space here; the text is expected to arrive compact. So "김 도윤" is
// found in "우리반김도윤군", while the text "Kim Doyun" misses the name "Kim Doyun", which has become
// "KimDoyun" by then. Case counts.
TEST(NameInCompactTextTest, WhiteSpaceLeavesTheNameAndShortNamesNeverMatch) {
  struct Case {
    const char* compact;
    const char* name;
    bool hit;
  };
  // The length limit is taken after stripping and in characters, not bytes: " 솔 " comes down to
  // one character and is ignored, although it fills three bytes in UTF-8. An empty name must not
  // match either, or it would be found in every text.
  const Case cases[] = {
      {"우리반김도윤군", "김도윤", true},   {"우리반김도윤군", "김 도윤", true},
      {"김도윤", "김\u3000도\t윤", true},  {"솔봉사", "솔", false},
      {"솔봉사", " 솔 ", false},           {"abc", "", false},
      {"Kim Doyun", "Kim Doyun", false},   {"KimDoyun", "kim doyun", false},
      {"KimDoyun", "Kim Doyun", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_in_compact_text(c.compact, c.name), c.hit) << c.compact << " / " << c.name;
  }
}

TEST(PermitDenyJsonTest, IsTheDenyObject) {
  EXPECT_EQ(permit_deny_json("x"), nlohmann::json({{"behavior", "deny"}, {"message", "x"}}));
}

class WebChecksTest : public test::WebFixture {};

// The result holds the masked text when the check passes and the refusal message as its error when
// a name is found.
TEST_F(WebChecksTest, WhatPassesIsMaskedAsGiven) {
  ToolContext context = general_context(true, false);
  auto empty = check_web_text(context, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  auto plain = check_web_text(context, "고등학생 봉사활동 추천");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "고등학생 봉사활동 추천");
  // Encoded text is masked as it stands: its escapes stay.
  auto encoded = check_web_text(context, "%EC%86%94+%EB%B4%89%EC%82%AC");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, "%EC%86%94+%EB%B4%89%EC%82%AC");
  // The school's full name does not stop the text; it is masked instead, so the check still
  // succeeds.
  auto school = check_web_text(context, "한빛고등학교 축제");
  ASSERT_TRUE(school);
  EXPECT_EQ(agent_names_in(*school), std::vector<std::string>{}) << *school;
  auto refused = check_web_text(context, "박 서연");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kWebNameRefusal);
}

// An empty optional means that everything was recorded; otherwise it holds the refusal. Queries
// are taken in order, so the step written before the named one stays.
TEST_F(WebChecksTest, ASearchOfTheToolsOwnIsRecordedUntilANameStopsIt) {
  ToolContext context = general_context(true, false);
  EXPECT_EQ(record_web_activity(context, {"봉사활동 추천", "이서연 수상"}, {}),
            std::optional<std::string>(kWebNameRefusal));
  EXPECT_EQ(context.steps, std::vector<std::string>{"웹 검색: 봉사활동 추천"});

  ToolContext search = general_context(true, false);
  // The lists already hold /2, /4 and /8, so the results 1 to 8 below meet known addresses in
  // both.
  search.sources = {{"A", "https://a.kr/2", std::nullopt}, {"B", "https://a.kr/4", std::nullopt}};
  search.web_results = {{"R", "https://a.kr/8", std::nullopt}};
  Sources results;
  for (int i = 1; i <= 8; ++i) {
    results.push_back({"제목" + std::to_string(i), "https://a.kr/" + std::to_string(i), "요약"});
  }
  results[0].title = "  ";
  EXPECT_EQ(record_web_activity(search, {"봉사활동"}, results), std::nullopt);
  EXPECT_EQ(search.steps, std::vector<std::string>{"웹 검색: 봉사활동"});
  // Of the results, 1, 3 and 5 join the two sources. 6 and 7 are new addresses too but stay out,
  // here and on the repeat below. The page results have no such stop at five: /8 is known, and 1
  // to 7 follow it.
  ASSERT_EQ(search.sources.size(), 5u);
  EXPECT_EQ(search.sources[2], (storage::WebSource{"a.kr", "https://a.kr/1", "요약"}));
  EXPECT_EQ(search.sources[3].url, "https://a.kr/3");
  EXPECT_EQ(search.sources[4].url, "https://a.kr/5");
  ASSERT_EQ(search.web_results.size(), 8u);
  EXPECT_EQ(search.web_results[1], results[0]);  // unchanged, blank title and all
  EXPECT_EQ(search.web_results.back().url, "https://a.kr/7");

  // The same search again adds nothing but its step.
  EXPECT_EQ(record_web_activity(search, {"봉사활동"}, results), std::nullopt);
  EXPECT_EQ(search.sources.size(), 5u);
  EXPECT_EQ(search.web_results.size(), 8u);
  EXPECT_EQ(search.steps.size(), 2u);
}

}  // namespace
}  // namespace mireudam::chat::tools
