/*
 * Checks that a word equal to a student's given name, such as 가을, comes back as the word and not
 * as the full name, although both are masked with the same alias. Masking stores the text that
 * followed the bare given name as a context, and restoring compares what follows an alias in the
 * answer with it. The same cases run through single-request masking and through a run's alias
 * table, and a room's number aliases are tested separately.
 */
#include "deid/given_name_echo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deid/alias_table.h"
#include "deid/request_masking.h"
#include "deid/restore.h"

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;

// The request's own student 윤가을 (a word too: 가을), a classmate 한바다, someone else 최나래.
StudentMaskTerms own_terms() {
  StudentMaskTerms terms;
  terms.student = {"s1", "윤가을", {}};
  terms.other_students = {{"s2", "한바다", {}}, {"s3", "최나래", {}}};
  // Makes 바다 a given name that is masked when alone, under a label other than the student's own.
  terms.classmate_ids = {"s2"};
  return terms;
}

// A room: every student under a number alias, which also stands for the given name.
ClassMaskTerms room_terms() {
  ClassMaskTerms terms;
  StudentTerm gaeul;
  gaeul.id = "c1";
  gaeul.name = "윤가을";
  gaeul.number = 3;
  StudentTerm haneul;
  haneul.id = "c2";
  haneul.name = "김하늘";
  haneul.number = 5;
  terms.students = {gaeul, haneul};
  terms.other_students = {{"o1", "최나래", {}}};
  return terms;
}

// One road: masks the texts and restores an answer with what the masking gave.
struct Road {
  // run gives two strings on success and a single message when masking fails, so callers check the
  // size before reading the second one.
  const char* name;
  std::function<std::vector<std::string>(const Strings& texts, const std::string& answer)> run;
};

// Gives the masked texts, then the answer restored (the answer "" echoes the first masked text).
Strings through_request(const Strings& texts, const std::string& answer) {
  auto masked = mask_texts_for_request(texts, own_terms());
  if (!masked) return {"masking failed: " + masked.error().message};
  const std::string sent = answer.empty() ? masked->texts.front() : answer;
  // The alias of the request's own student is passed in, since the rows come without a table that
  // would know it.
  return {masked->texts.front(), unmask_answer(sent, masked->rows, "학생A").text};
}

// Masking changes the table, so it is taken by value and the callers build a new one for each
// case.
Strings through_run(AliasTable table, const Strings& texts, const std::string& answer) {
  auto masked = table.mask_texts_for_chat(texts);
  if (!masked) return {"masking failed: " + masked.error().message};
  const std::string sent = answer.empty() ? masked->texts.front() : answer;
  return {masked->texts.front(), table.unmask_chat_text(sent).text};
}

const Road kStudentRoads[] = {
    {"request", through_request},
    {"student run",
     [](const Strings& texts, const std::string& answer) {
       return through_run(work_mode_alias_table(own_terms(), {"s2"}), texts, answer);
     }},
};

TEST(GivenNameEchoTest, AWordEqualToTheOwnStudentsGivenNameComesBackAsWritten) {
  struct Case {
    const char* name;
    Strings texts;
    std::string answer;  // empty: the masked text echoed
    std::string restored;
  };
  // In the reworded answer, "학생A 축제" matches the stored context " 축제" and gives 가을, while "학생A는
  // 학급" matches none and gives 윤가을. When the full name was followed by the same context, it
  // decides nothing and the full name is used.
  const Case kCases[] = {
      {"echoed word and the student",
       {"윤가을은 가을 축제에서 사회를 맡았다."},
       "",
       "윤가을은 가을 축제에서 사회를 맡았다."},
      {"word with an ending",
       {"윤가을은 가을처럼 차분한 목소리로 발표했다."},
       "",
       "윤가을은 가을처럼 차분한 목소리로 발표했다."},
      {"answer rewords around the kept context",
       {"윤가을은 가을 축제 준비를 이끌었다."},
       "학생A는 학급 대표로 학생A 축제 부스를 꾸몄다.",
       "윤가을은 학급 대표로 가을 축제 부스를 꾸몄다."},
      {"the student truly named back",
       {"윤가을은 가을 축제에서 사회를 맡았다."},
       "학생A는 성실하다. 학생A의 태도가 돋보인다.",
       "윤가을은 성실하다. 윤가을의 태도가 돋보인다."},
      {"the given name that is the student comes back as written",
       {"윤가을은 친구를 도왔다. 가을이는 발표도 했다."},
       "",
       "윤가을은 친구를 도왔다. 가을이는 발표도 했다."},
      {"a context the full name had too tells nothing: the full name",
       {"윤가을 축제 위원이 가을 축제를 열었다."},
       "학생A 축제",
       "윤가을 축제"},
      {"a classmate's given name keeps its own label",
       {"윤가을은 바다 여행 사진을 한바다와 보았다."},
       "",
       "윤가을은 바다 여행 사진을 한바다와 보았다."},
  };
  for (const Road& road : kStudentRoads) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.name);
      const Strings out = road.run(c.texts, c.answer);
      ASSERT_EQ(out.size(), 2u) << out.front();
      // The word has to be masked even where it means the season, because it would otherwise
      // reveal the given name.
      EXPECT_EQ(out[0].find("가을"), std::string::npos) << out[0];
      EXPECT_EQ(out[0].find("바다"), std::string::npos) << out[0];
      EXPECT_EQ(out[1], c.restored);
    }
  }
}

TEST(GivenNameEchoTest, ARoomsNumberAliasGivesBackTheWordsItReplaced) {
  struct Case {
    const char* name;
    std::string text;
    std::string answer;  // empty: the masked text echoed
    std::string restored;
  };
  // 윤가을 and 가을 both become 학생03, 김하늘 and 하늘 both 학생05, so the context alone tells word from
  // student.
  const Case kCases[] = {
      {"two words under two numbers",
       "윤가을은 가을 축제 준비를, 김하늘은 하늘 공원 청소를 맡았다.",
       "",
       "윤가을은 가을 축제 준비를, 김하늘은 하늘 공원 청소를 맡았다."},
      {"the students named back",
       "윤가을은 가을 축제 준비를 맡았다.",
       "학생03은 꼼꼼하다.",
       "윤가을은 꼼꼼하다."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Strings out = through_run(build_alias_table(room_terms()), {c.text}, c.answer);
    ASSERT_EQ(out.size(), 2u) << out.front();
    EXPECT_EQ(out[0].find("가을"), std::string::npos) << out[0];
    EXPECT_EQ(out[0].find("하늘"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], c.restored);
  }
}

TEST(GivenNameEchoTest, TheContextIsWhatIsGluedThenTheNextWordsStart) {
  struct Case {
    const char* after;
    std::optional<std::string> context;
  };
  // The context is the glued text, the space and the first two syllables of the next word: "처럼
  // 차분한" gives "처럼 차분". A long glued run with no next word is cut to four syllables. A short
  // ending alone, or a line break before the next word, gives no context, and such an alias falls
  // back to the full name.
  const Case kCases[] = {
      {" 축제에서 사회를", " 축제"},
      {"처럼 차분한", "처럼 차분"},
      {"이는 발표도", "이는 발표"},
      {"축제준비위원회", "축제준비"},
      {"는.", std::nullopt},
      {"의", std::nullopt},
      {"", std::nullopt},
      {" \n축제", std::nullopt},
      {"가\n축제", std::nullopt},
      {"」 축제", "」 축제"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(echo_context(c.after), c.context);
  }
}

TEST(GivenNameEchoTest, ContextsTravelInAMappingAndAnAliasTableMergesThem) {
  Mapping mapping{{{ReplacementKind::kGivenName, "가을", "학생A", 1, {" 축제", "처럼 차분"}}}};
  // The contexts are left out of this JSON, while mapping_json keeps them, as the equal entries
  // after the round trip show.
  EXPECT_EQ(replacement_json(mapping.entries[0]).size(), 4u);  // the page sees the four keys
  auto back = parse_deid_mapping(nlohmann::ordered_json(mapping_json(mapping)).dump());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->entries, mapping.entries);

  AliasTable table = work_mode_alias_table(own_terms(), {"s2"});
  // The two calls add " 축제" and "처럼 차분" to the same alias, and restoring needs both. The last 학생A
  // in the answer has nothing after it, so it becomes the full name.
  ASSERT_TRUE(table.mask_texts_for_chat({"윤가을과 가을 축제"}));
  ASSERT_TRUE(table.mask_texts_for_chat({"가을처럼 차분한 윤가을"}));
  EXPECT_EQ(table.unmask_chat_text("학생A 축제, 학생A처럼 차분한 학생A").text,
            "가을 축제, 가을처럼 차분한 윤가을");
}

}  // namespace
}  // namespace mireudam::deid
