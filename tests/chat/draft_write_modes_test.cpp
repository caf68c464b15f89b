// draft_write through the real dispatcher and the program's drafting body, answered by a
// recording one-shot runner: how the effective mode, the length target and the character
// targets shape each request (kind, stage, system and user text), the progress of the first
// request, the short note and the saved version with the result around it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/draft_write_fixture.h"
#include "storage/records/draft_record.h"
#include "support/store_fixture.h"

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The lines of the "[확인된 사실]" block of a user text.
std::size_t fact_line_count(const std::string& user) {
  // Counts the heading as one and adds one for each line break before the blank line that ends the
  // block, then takes the heading off again. A heading with two facts has two such breaks, so 3 -
  // 1 = 2. It counts lines, so a lone "- 없음" is 1 as well. The block must be present: without it
  // the subtraction wraps around to a huge number.
  const std::size_t start = user.find("[확인된 사실]\n");
  const std::size_t end = user.find("\n\n", start);
  std::size_t count = 0;
  for (std::size_t at = start; at < end; at = user.find('\n', at + 1)) ++count;
  return count - 1;
}

class DraftWriteModesTest : public DraftWriteTest {};

// Each case uses a section of its own in which S1 has no draft. Sharing one section would give the
// second case the text saved by the first, and its mode would then have something to work on.
TEST_F(DraftWriteModesTest, ModesNeedingATextRunAsNewWithoutOne) {
  use_runner({draft_answer("진로 강연을 듣고 질문함.")});
  struct Case {
    const char* mode;
    const char* section;
    const char* label;
  } const kCases[] = {{"again", "behavior", "행동특성 및 종합의견"},
                      {"edit", "autonomy", "자율·자치활동"},
                      {"shorter", "club", "동아리활동"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    // Drops the progress of the case before, so labels() and steps() describe this call alone.
    harness_->events().clear();
    const auto reply =
        write({{"mode", c.mode}, {"sectionKey", c.section}, {"instruction", "고쳐 주세요"}});
    ASSERT_TRUE(reply.is_object());
    // sent() returns the whole history of the test, so the request of this case is the last one.
    const SentDraftRequest request = sent().back();
    EXPECT_EQ(request.kind, std::string("workbench.") + c.section + ".new");
    EXPECT_EQ(request.stage, "draft");
    // Without a saved text the request must not carry a current-text block, not even an empty one.
    EXPECT_EQ(request.user.find("[지금 글]"), std::string::npos);
    EXPECT_EQ(labels().front(), "쓰는 중");
    EXPECT_EQ(reply.at("draft").at("versions").back().at("mode"), "new");
    const auto trail = steps();
    // Searched for anywhere in the trail, since the steps around it are not what this test fixes.
    EXPECT_NE(std::find(trail.begin(), trail.end(),
                        std::string(c.label) + " 쓰는 중|" + c.label + " 씀"),
              trail.end());
  }
}

// The first write only creates the text that mode again needs. Its events are cleared, so the
// labels and steps compared below come from the second call.
TEST_F(DraftWriteModesTest, TheFirstRequestsStepsNameTheSectionAndTheEffectiveMode) {
  use_runner({draft_answer("진로 강연을 듣고 질문함.")});
  write();
  harness_->events().clear();
  write({{"mode", "again"}});
  EXPECT_EQ(labels(), std::vector<std::string>{"다시 쓰는 중"});
  const auto trail = steps();
  // Stops the test here if the trail is too short, before trail[0] and trail.back() are read.
  ASSERT_GE(trail.size(), 2u);
  // S1 has four seeded notes, N1 to N4. Adding another one to the seed would change this number.
  EXPECT_EQ(trail[0], "기록 4건 읽는 중|기록 4건 읽음");
  EXPECT_NE(std::find(trail.begin(), trail.end(), "진로활동 다시 쓰는 중|진로활동 다시 씀"),
            trail.end());
  // The closing step has no "now" half. The 34 bytes are ten syllables of three bytes, three
  // spaces and the period: 30 + 3 + 1.
  EXPECT_EQ(trail.back(), "|진로활동 저장함(34/1,500바이트)");
  const SentDraftRequest again = sent().back();
  EXPECT_EQ(again.kind, "workbench.career.again");
  // The current text in the request is the one the first write saved, followed directly by the
  // task of mode again.
  EXPECT_NE(again.user.find("[지금 글]\n진로 강연을 듣고 질문함.\n\n[할 일] 지금 글과 구성도"),
            std::string::npos);
}

// The calls build on each other in one section: the later modes need the text and the versions
// that the earlier writes left, so their order matters.
TEST_F(DraftWriteModesTest, LengthTargetsAndCharacterTargets) {
  use_runner({draft_answer("진로 강연을 듣고 질문함.")});
  const std::string plain = "길이: 공백 포함 549자 안팎, 610자를 넘기지 않는다.";

  // A target of 0 counts as no target: the request has the plain length line, and the saved
  // version has no target key.
  auto reply = write({{"targetBytes", 0}});
  EXPECT_NE(sent().back().system.find(plain), std::string::npos);
  EXPECT_FALSE(reply.at("draft").at("versions").back().contains("target"));

  // 2,000 is more than the section allows, so it is cut to 1,500. The version stores the cut
  // value, not the one asked for.
  reply = write({{"targetBytes", 2000}});
  EXPECT_NE(sent().back().system.find("교사가 정한 목표는 1,500바이트(공백 포함 약 549자)"),
            std::string::npos);
  EXPECT_EQ(reply.at("draft").at("versions").back().at("target"), 1500);

  // Mode again reuses the newest AI version's target, past a newer manual version.
  write({{"targetBytes", 1000}});
  ok("draft_save", {{"input",
                     {{"studentId", "S1"}, {"sectionKey", "career"}, {"text", "손으로 고친 글."},
                      {"source", "manual"}, {"snapshot", true}}}});
  // No targetBytes is passed, so the 1,000 checked below can only come from a saved version.
  reply = write({{"mode", "again"}});
  EXPECT_NE(sent().back().system.find("교사가 정한 목표는 1,000바이트(공백 포함 약 407자)"),
            std::string::npos);
  EXPECT_EQ(reply.at("draft").at("versions").back().at("target"), 1000);
  EXPECT_EQ(reply.at("draft").at("versions").back().at("mode"), "again");

  // Mode shorter: 80 % of the current text's characters, no target, its own kind and stage.
  reply = write({{"mode", "shorter"}, {"targetBytes", 1200}});
  const SentDraftRequest shorter = sent().back();
  EXPECT_EQ(shorter.kind, "workbench.career.shorter");
  EXPECT_EQ(shorter.stage, "shorten");
  // The 1,200 passed in is ignored in this mode: the system text keeps the plain length line, and
  // the version below records no target.
  EXPECT_NE(shorter.system.find(plain), std::string::npos);
  // "진로 강연을 듣고 질문함." has 14 characters: round(11.2) = 11.
  EXPECT_NE(shorter.user.find("공백 포함 11자 안팎으로 줄인다"), std::string::npos);
  EXPECT_FALSE(reply.at("draft").at("versions").back().contains("target"));
}

TEST_F(DraftWriteModesTest, ShorteningAtTheLimitOf900AsksFor303Characters) {
  // The first answer has 1,000 bytes, over the section's limit of 900, so a single write goes on
  // to a second, shortening request. The second answer is the short text for that request.
  use_runner({draft_answer(text_of_bytes(1000)), draft_answer("행동이 바름.")});
  write({{"sectionKey", "behavior"}});
  const auto requests = sent();
  // Has to hold before the two requests are indexed.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].system.find("공백 포함 329자 안팎"), std::string::npos);
  EXPECT_EQ(requests[1].kind, "workbench.behavior.shorter");
  // Not the 80 % of mode shorter: the long text has 333 syllables and a period, 334 characters,
  // and 80 % of that would be 267.
  EXPECT_NE(requests[1].user.find("공백 포함 303자 안팎으로 줄인다"), std::string::npos);
}

// A short result replaces the answer's own reason with a note made from the number of fact lines
// and the bytes written. The cases fix the edge for a batch call (1,079 bytes gets the note, 1,080
// keeps the answer's reason), the other ending when the answer asks questions, and an edit, which
// keeps the answer's reason even at 500 bytes.
TEST_F(DraftWriteModesTest, AShortTextGetsTheNoteOfItsFacts) {
  const json ask = json::array({{{"text", "어떤 질문을 했나요?"}, {"options", {"직업", "진학"}}}});
  struct Case {
    const char* name;
    json more;
    std::size_t bytes;
    json ask;
    std::string short_reason;  // "{n}" stands for the number of fact lines
  } const kCases[] = {
      {"batch at 1,079", {{"batch", true}}, 1079, json::array(),
       "근거가 {n}개뿐이라 1,079B만 썼어요. 사실을 더 알려 주시면 그만큼 채울게요."},
      {"batch with questions", {{"batch", true}}, 1079, ask,
       "근거가 {n}개뿐이라 1,079B만 썼어요. 아래 질문에 답해 주시면 그 사실로 더 채울게요."},
      {"batch at 1,080", {{"batch", true}}, 1080, json::array(), "AI의 까닭"},
      {"batch edit", {{"batch", true}, {"mode", "edit"}}, 500, json::array(), "AI의 까닭"},
      {"target of 1,000", {{"targetBytes", 1000}}, 790, json::array(),
       "근거가 {n}개뿐이라 790B만 썼어요. 사실을 더 알려 주시면 그만큼 채울게요."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Called inside the loop so that each case gets its own answer; the one from the case before
    // would otherwise repeat.
    use_runner({draft_answer(text_of_bytes(c.bytes), "AI의 까닭", "줄기", c.ask)});
    const auto reply = write(c.more);
    std::string expected = c.short_reason;
    // The placeholder is three characters long and gives way to the count taken from the request
    // just sent. Cases without it compare the answer's reason unchanged.
    if (const auto at = expected.find("{n}"); at != std::string::npos) {
      expected.replace(at, 3, std::to_string(fact_line_count(sent().back().user)));
    }
    EXPECT_EQ(reply.at("short"), expected);
    EXPECT_EQ(reply.at("draft").at("versions").back().at("short"), expected);
  }
  // The expected notes take their number from the same helper, so this fixed count guards against
  // a helper that miscounts.
  EXPECT_EQ(fact_line_count(sent().back().user), 4u);
}

TEST_F(DraftWriteModesTest, TheSavedVersionAndTheResult) {
  const json ask = json::array(
      {{{"text", "학생A는 무엇을 물었나요?"}, {"options", {"직업", "학생A의 꿈", "잘 모르겠어요"}}}});
  // The answer names the student by the label 학생A and has spaces around the thread, so the checks
  // below cover both putting the name back and trimming.
  use_runner({draft_answer("학생A는 강연 뒤 질문함.", "", " 묻는 학생 ", ask)});
  auto reply = write({{"batch", true}});
  // The reply is ordered JSON, so this comparison fixes the order of the keys as well as their
  // presence.
  const std::vector<std::string> keys = {"draft", "versionId", "thread", "short", "ask", "warnings"};
  std::vector<std::string> got;
  for (const auto& [key, value] : reply.items()) got.push_back(key);
  EXPECT_EQ(got, keys);
  const ordered_json& version = reply.at("draft").at("versions").back();
  EXPECT_EQ(reply.at("versionId"), version.at("id"));
  EXPECT_EQ(version.at("source"), "ai");
  // A batch call is saved under the mode "room", although the input still says "new".
  EXPECT_EQ(version.at("mode"), "room");
  EXPECT_FALSE(version.contains("target"));
  // Putting the name back also adjusts the particle: 학생A는 becomes 홍길동은, because the name ends in a
  // consonant.
  EXPECT_EQ(version.at("text"), "홍길동은 강연 뒤 질문함.");
  EXPECT_EQ(reply.at("draft").at("current"), "홍길동은 강연 뒤 질문함.");
  EXPECT_EQ(reply.at("thread"), "묻는 학생");
  EXPECT_EQ(version.at("thread"), "묻는 학생");
  // Goes through a dump to get plain JSON, which compares without regard to key order. The name is
  // put back in the question and its options, and the option 잘 모르겠어요 is gone.
  EXPECT_EQ(json::parse(reply.at("ask").dump()), json::parse(R"([{"text":"홍길동은 무엇을 물었나요?",
                                              "options":["직업","홍길동의 꿈"]}])"));
  // Ties the saved version to the usage-log line of the request that produced it.
  EXPECT_EQ(version.at("aiRequestId"), sent().back().request_id);
  EXPECT_EQ(reply.at("warnings"), json::array());

  change_settings([](storage::Settings& s) {
    // Starts from the stored or default workbench settings and writes the whole struct back, so
    // only show_sent changes.
    storage::WorkbenchSettings workbench = storage::workbench_or_default(s);
    workbench.show_sent = true;
    s.workbench = workbench;
  });
  reply = write({{"mode", "edit"}, {"instruction", "더 구체적으로"}});
  EXPECT_EQ(reply.at("draft").at("versions").back().at("mode"), "edit");
  const std::string sent_text = reply.at("sent");
  EXPECT_NE(sent_text.find("[할 일] 교사의 요청대로 지금 글을 고친다: 더 구체적으로"),
            std::string::npos);
  // With show_sent on, the reply shows the text in its masked form, so the label appears and the
  // real name does not.
  EXPECT_NE(sent_text.find("학생A"), std::string::npos);
  EXPECT_EQ(sent_text.find("홍길동"), std::string::npos);
}

// A word equal to the student's given name (「길동 축제」) is masked with the student's label; the
// draft gives it back as written where the answer keeps what followed it, and the student where
// the answer names the student. Neither raises the other-student warning.
TEST_F(DraftWriteModesTest, AWordEqualToTheStudentsGivenNameComesBackAsWritten) {
  storage::Note note = storage::test::make_note("N9", "S1");
  note.fields.section_keys = std::vector<std::string>{"career"};
  note.activity = "학교 축제";
  // Holds the name twice: once as the student, once as part of the name of a festival.
  note.evidence = "홍길동은 길동 축제에서 사회를 맡음";
  add_note(note);
  struct Case {
    const char* name;
    std::string answer;
    std::string text;
  };
  // In the first case the second label is followed by the word that followed it in the note, so it
  // becomes 길동 again while the first becomes 홍길동. In the second case nothing of the note follows
  // the label, so it stands for the student.
  const Case kCases[] = {
      {"echoed", "학생A는 학생A 축제에서 사회를 맡음.", "홍길동은 길동 축제에서 사회를 맡음."},
      {"the student named back", "학생A가 행사를 이끌며 성실함을 보임.",
       "홍길동이 행사를 이끌며 성실함을 보임."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    use_runner({draft_answer(c.answer)});
    const auto reply = write();
    ASSERT_TRUE(reply.is_object()) << reply.dump();
    const SentDraftRequest request = sent().back();
    // Also catches the full name, since 홍길동 contains 길동.
    EXPECT_EQ(request.user.find("길동"), std::string::npos);
    EXPECT_NE(request.user.find("학생A 축제에서"), std::string::npos) << request.user;
    EXPECT_EQ(reply.at("draft").at("current"), c.text);
    EXPECT_EQ(reply.at("warnings"), ordered_json::array());
  }
}

}  // namespace
}  // namespace mireudam::chat::test
