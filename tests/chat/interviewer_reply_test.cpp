// Reading the interviewer's reply: the questions and their cards, the captured scenes against the
// known details, the profile, the ready sections and the action, in a homeroom and a subject chat,
// with the names put back.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/turns/interviewer_turn.h"
#include "support/store_fixture.h"

namespace mireudam::chat {
namespace {

using nlohmann::json;
using storage::ChatEditAction;
using storage::ChatProfile;
using storage::ChatQuestion;
using storage::ChatWriteAction;

constexpr const char* kSay = "메모를 보니 발표를 잘했네요.";

// Role and career interest are set and the club is missing, so a test can tell a kept value from a
// replaced one.
ChatProfile stored_profile() { return {std::string("반장"), std::nullopt, std::string("교사")}; }

// The context of S1: one note's evidence already known, the stored profile, and in a subject chat
// the subject class C1.
context::StudentChatContext context_of(bool subject) {
  context::StudentChatContext context;
  context.student = storage::test::make_student("S1", "");
  // A captured detail equal to this text counts as already known and must not be captured again.
  context.evidence_texts = {"이미 있는 사실"};
  context.profile = stored_profile();
  if (subject) {
    storage::Class c1 = storage::test::make_class("C1", {"S1"});
    c1.kind = storage::ClassKind::kSubject;
    c1.subject = "과학";
    // A set requested_class is what turns the context into a subject chat; for a homeroom it stays
    // null.
    context.requested_class = std::make_unique<const storage::Class>(std::move(c1));
  }
  return context;
}

// Runs the reader on a reply given as JSON text. The rows are the label-to-name pairs to put back;
// tests without names leave them empty.
InterviewerReply read(const std::string& reply, bool subject = false,
                      std::vector<deid::Replacement> rows = {},
                      std::vector<deid::AiWarning>* warnings = nullptr) {
  ChatRequestAnswer answer;
  answer.replacements = std::move(rows);
  // Malformed text throws here, before the reader runs, so every case has to be valid JSON even
  // when its shape is wrong.
  answer.value = json::parse(reply);
  InterviewerReply out = read_interviewer_reply(answer, context_of(subject));
  // The reader adds its warnings to the answer it is given, so they are copied after the call.
  if (warnings != nullptr) *warnings = answer.warnings;
  return out;
}

// The reply with only `say` set (so the remark rule stays out of the way) and the stored profile.
InterviewerReply with_say() {
  InterviewerReply out;
  out.say = kSay;
  // The stored profile is the starting value: a reply without a profile must return it unchanged.
  out.profile = stored_profile();
  return out;
}

// The members follow a comma, so they must be non-empty and have no trailing comma of their own.
std::string with(const std::string& members) {
  return std::string("{\"say\":\"") + kSay + "\"," + members + "}";
}

TEST(InterviewerReplyTest, ReadsEachPartOfTheReply) {
  struct Case {
    const char* name;
    std::string reply;
    bool subject;
    // Each case states just its differences from the starting reply; everything it does not touch
    // is still compared.
    std::function<void(InterviewerReply&)> expect;  // changes with_say() into the expected reply
  };
  // Thirty Hangul syllables of three bytes each in UTF-8, so the first 60 bytes used below are
  // exactly twenty characters.
  const std::string thirty = "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나";
  const Case kCases[] = {
      {"only the first three questions are examined", with(R"("questions":[
           {"text":"","options":["a"]},{"text":" 둘 ","options":["b"]},{"text":"셋"},
           {"text":"넷"}])"),
       false,
       [](InterviewerReply& r) {
         // The limit applies before blank questions are dropped: the blank first one uses up a
         // place, 넷 is never looked at, and two questions remain.
         r.questions = {{"둘", {"b"}, false}, {"셋", {}, false}};
       }},
      {"unsure cards never reach the page and six cards are kept", with(R"("questions":[
           {"text":"Q","options":["잘 모르겠어요"," 모르겠어요 ","","1","2","3","4","5","6","7",
           "8"]}])"),
       false,
       [](InterviewerReply& r) {
         // Here the limit applies after filtering: two unsure cards and an empty one are removed
         // first, then six of the remaining eight are kept.
         r.questions = {{"Q", {"1", "2", "3", "4", "5", "6"}, false}};
       }},
      {"a detail already known or given twice is taken once", with(R"("captured":[
           {"section":"club","scene":"동아리","detail":"  이미 있는 사실 "},
           {"section":"club","scene":")" + thirty + R"(","detail":"새 사실"},
           {"section":"career","scene":"다시","detail":"새 사실"},
           {"section":"nope","detail":"다른 사실"},
           {"section":"autonomy","scene":"장면 이름 ","detail":""}])"),
       false,
       [&](InterviewerReply& r) {
         // Of five scenes two survive. The first is known after trimming, the third repeats 새 사실
         // even though its section differs, and the last has no detail. An unknown section becomes
         // behavior, and a missing scene name becomes 장면.
         r.captured = {{"club", thirty.substr(0, 60), "새 사실"},
                       {"behavior", "장면", "다른 사실"}};
       }},
      {"a scene cut to twenty characters loses its trailing space",
       with(R"("captured":[{"scene":"가나다라마바사아자차카타파하가나다라마 바사","detail":"d"}])"),
       false,
       [](InterviewerReply& r) {
         // The twentieth character is the space, so cutting first and trimming afterwards leaves
         // nineteen; trimming before the cut would keep the space.
         r.captured = {{"behavior", "가나다라마바사아자차카타파하가나다라마", "d"}};
       }},
      {"a subject chat files every scene under its one section and keeps the stored profile",
       with(R"("captured":[{"section":"behavior","scene":"실험","detail":"실험을 설계함"}],
           "ready":["behavior","subject_detail"],"profile":{"role":"학습부장"})"),
       true,
       [](InterviewerReply& r) {
         // The section given in the reply is overridden, behavior is dropped from the ready list,
         // and the role 학습부장 is ignored.
         r.captured = {{"subject_detail", "실험", "실험을 설계함"}};
         r.ready = {"subject_detail"};
       }},
      {"a homeroom reply's non-empty profile values replace the stored ones",
       with(R"("profile":{"role":" 학습부장 ","club":"","career":5},"ready":["club","club",
           "autonomy ","subject_detail",3])"),
       false,
       [](InterviewerReply& r) {
         // The role is trimmed, the empty club leaves the stored value alone, and the number 5
         // becomes text.
         r.profile = {std::string("학습부장"), std::nullopt, std::string("5")};
         // Matching is exact and repeats are kept: autonomy with a trailing space, the subject
         // section and the number 3 all fall out.
         r.ready = {"club", "club"};
       }},
      {"write keeps the allowed sections with their repeats",
       with(R"("action":{"type":"write","sections":["club","club","x"]})"), false,
       [](InterviewerReply& r) {
         r.action = ChatWriteAction{{"club", "club"}};
       }},
      {"write without a list writes nothing", with(R"("action":{"type":"write"})"), false,
       [](InterviewerReply& r) { r.action = ChatWriteAction{}; }},
      {"edit without a valid section has none",
       with(R"("action":{"type":"edit","section":"x","instruction":" 더 따뜻하게 "})"), false,
       [](InterviewerReply& r) {
         // An invalid section does not cancel the edit; the action stays, with its section unset
         // and its instruction trimmed.
         r.action = ChatEditAction{std::nullopt, "더 따뜻하게"};
       }},
      {"edit of an allowed section", with(R"("action":{"type":"edit","section":"club"})"), false,
       [](InterviewerReply& r) {
         r.action = ChatEditAction{std::string("club"), ""};
       }},
      {"an action of another type or without a type is none",
       with(R"("action":{"type":"ask","sections":["club"]})"), false, [](InterviewerReply&) {}},
      {"an action whose type is no text is none", with(R"("action":{"type":1})"), false,
       [](InterviewerReply&) {}},
      {"an empty remark without questions is the plain acknowledgement", R"({"say":"  "})", false,
       [](InterviewerReply& r) { r.say = "알겠어요."; }},
      {"an empty remark with a question stays empty", R"({"questions":[{"text":"Q"}]})", false,
       [](InterviewerReply& r) {
         // The stock remark fills in when there is neither a remark nor a question; with a
         // question to show, the remark may stay empty.
         r.say = "";
         r.questions = {{"Q", {}, false}};
       }},
      {"a reply that is no object keeps the starting values", R"([{"say":"x"}])", false,
       [](InterviewerReply& r) { r.say = "알겠어요."; }},
      {"an empty object keeps them too", R"({})", true,
       [](InterviewerReply& r) { r.say = "알겠어요."; }},
      {"a number or a truth value is written out", R"({"say":true,"questions":[{"text":12}]})",
       false,
       [](InterviewerReply& r) {
         r.say = "true";
         r.questions = {{"12", {}, false}};
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InterviewerReply expected = with_say();
    c.expect(expected);
    // Whole replies are compared, so a side effect on a part the case does not mention also fails.
    EXPECT_EQ(read(c.reply, c.subject), expected);
  }
}

// The rule is the truthiness known from JavaScript: null, false, zero in either spelling and the
// empty string are false, while an empty array or object is true.
TEST(InterviewerReplyTest, TheTruthOfMulti) {
  struct Case {
    const char* multi;
    bool expected;
  } const kCases[] = {{"null", false},  {"0", false},    {"0.0", false}, {"\"\"", false},
                      {"false", false}, {"\"x\"", true}, {"[]", true},   {"{}", true},
                      {"-1", true},     {"0.5", true},   {"true", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.multi);
    const auto reply =
        read(with(std::string(R"("questions":[{"text":"Q","multi":)") + c.multi + "}]"));
    ASSERT_EQ(reply.questions.size(), 1u);
    EXPECT_EQ(reply.questions[0].multi, c.expected);
  }
  // A question without the member at all is single choice, the same as null.
  EXPECT_FALSE(read(with(R"("questions":[{"text":"Q"}])")).questions.at(0).multi);
}

TEST(InterviewerReplyTest, NamesComeBackWithTheirParticlesAndEachWarningOnce) {
  const std::vector<deid::Replacement> rows = {
      {deid::ReplacementKind::kStudentName, "박준", "학생A", 2},
      {deid::ReplacementKind::kStudentName, "이지우", "학생B", 1},
  };
  std::vector<deid::AiWarning> warnings;
  // 학생Q has no row and must stay as written. It occurs in the remark and in a question, which is
  // what tests that the warning is not repeated.
  const InterviewerReply reply = read(R"({"say":"학생A는 학생B와 발표했어요. 학생Q도요.",
      "questions":[{"text":"학생Q는 누구인가요?","options":["학생A가 정리"]}],
      "captured":[{"scene":"발표","detail":"학생A가 학생B와 자료를 정리함"}]})",
                                      false, rows, &warnings);
  // The particle follows the restored name: 학생A는 turns into 박준은 because 박준 ends in a consonant,
  // while 이지우 ends in a vowel and keeps 와.
  EXPECT_EQ(reply.say, "박준은 이지우와 발표했어요. 학생Q도요.");
  ASSERT_EQ(reply.questions.size(), 1u);
  EXPECT_EQ(reply.questions[0].options, std::vector<std::string>{"박준이 정리"});
  ASSERT_EQ(reply.captured.size(), 1u);
  EXPECT_EQ(reply.captured[0].detail, "박준이 이지우와 자료를 정리함");
  // The unknown label was met in two texts and is reported once; the other student named comes
  // last, once.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].code, deid::AiWarningCode::kUnknownPlaceholder);
  // The warning names 이지우, restored for 학생B; 박준, restored for 학생A, brings none. 이지우 occurs in the
  // remark and in a detail but is listed once.
  EXPECT_EQ(warnings[1], (deid::AiWarning{deid::AiWarningCode::kOther,
                                          "다른 학생 이름이 들어 있어요: 이지우. 맞는지 확인해 주세요."}));
}

TEST(InterviewerReplyTest, AllowedSectionKeysFollowTheChat) {
  // The list mixes a repeat, a number, a key of the other kind of chat and a capitalised Club;
  // matching is case-sensitive, so that last one is dropped.
  const json keys = json::parse(R"(["club","subject_detail","club",1,"behavior","Club"])");
  EXPECT_EQ(allowed_section_keys(keys, nullptr),
            (std::vector<std::string>{"club", "club", "behavior"}));
  const auto subject = context_of(true);
  // The same list read for a subject chat keeps its single section and drops all homeroom ones.
  EXPECT_EQ(allowed_section_keys(keys, subject.requested_class.get()),
            std::vector<std::string>{"subject_detail"});
  // A bare string is not treated as a list of one, even when it names a valid section.
  EXPECT_TRUE(allowed_section_keys(json("club"), nullptr).empty());
}

}  // namespace
}  // namespace mireudam::chat
