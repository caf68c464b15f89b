// chat_compact and names: nothing a student, room or general conversation sends names anyone,
// the answer gets its names back, and a long conversation is caught up in bounded requests.
#include <gtest/gtest.h>

#include "chat/chat_compact_fixture.h"

namespace mireudam::chat::test {
namespace {

// A student conversation that names the student, a classmate, a deleted student, the teacher and
// the school, with a teacher turn typing an alias label.
std::vector<ChatMessage> naming_turns() {
  std::vector<ChatMessage> messages = plain_turns(14);  // T1 … T4 come first
  messages[0].text = "홍길동은 김철수와 발표를 준비했어요. 정지운은 전학 갔어요.";
  messages[1].say = "한지민 선생님, 미르고등학교 축제에서 길동이는 무엇을 했나요?";
  messages[2].text = "학생 B 이야기도 넣어 주세요";
  messages[3].say = "철수의 역할도 적을게요.";
  return messages;
}

class ChatCompactNamesTest : public ChatCompactTest {
 protected:
  // The classmate's alias in the run's table.
  std::string classmate_alias() {
    const auto student = harness_->store().get_student("S1");
    deid::StudentMaskTerms terms = domain::build_student_mask_context(harness_->store(), *student);
    std::vector<std::string> order = terms.classmate_ids;
    return *deid::work_mode_alias_table(std::move(terms), std::move(order)).alias_of_student("S2");
  }

  json naming_answer() {
    return {{"summary", "학생A는 " + classmate_alias() + "와 발표를 준비함."}};
  }

  static std::vector<std::string> leaks(const std::string& bytes) {
    return testing::names_in(bytes, kNameForms);
  }

  void expect_names_restored() {
    const std::string summary = stored(kChat).memory->summary;
    EXPECT_NE(summary.find("홍길동"), std::string::npos) << summary;
    EXPECT_NE(summary.find("김철수"), std::string::npos) << summary;
  }
};

TEST_F(ChatCompactNamesTest, NoNameReachesTheServerAndTheAnswerGetsItsNamesBack) {
  use_server();
  server_.answer(testing::FakeRoute::kGenerate, memory_answer(naming_answer()));
  put_chat(kChat, "S1", std::nullopt, naming_turns());
  // The summary names the classmate by the full name: the teacher is told, as after a draft.
  ASSERT_EQ(testing::reply_value(compact(student_target())),
            nlohmann::ordered_json::parse(R"({"compacted":true,"warnings":[{"code":"OTHER","message":)"
                                R"("다른 학생 이름이 들어 있어요: 김철수. 맞는지 확인해 주세요."}]})"));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(leaks(received(requests[0])), std::vector<std::string>{});
  const std::string user = sent_texts(requests[0]).user;
  EXPECT_NE(user.find("교사: 학생(B) 이야기도 넣어 주세요"), std::string::npos) << user;
  EXPECT_NE(user.find(classmate_alias()), std::string::npos);
  expect_names_restored();
}

TEST_F(ChatCompactNamesTest, NoNameReachesTheToolEither) {
  const std::string answer = testing::sealed(testing::kFakeNonce, naming_answer().dump());
  install_claude("read-stdin\n" + testing::claude_out(answer));
  put_chat(kChat, "S1", std::nullopt, naming_turns());
  const auto reply = compact(student_target());
  ASSERT_TRUE(reply.ok()) << reply.json();
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(leaks(testing::everything_received(runs[0])), std::vector<std::string>{});
  EXPECT_NE(testing::call_stdin(runs[0]).find("학생(B)"), std::string::npos);
  expect_names_restored();
}

TEST_F(ChatCompactNamesTest, ARoomUsesTheClassNumbers) {
  use_server();
  server_.answer(testing::FakeRoute::kGenerate, memory_answer({{"summary", "학생07이 발표함"}}));
  std::vector<ChatMessage> messages = plain_turns(14);
  messages[0].text = "김철수가 발표를 맡았어요.";
  put_chat(kRoomChat, std::nullopt, "H1", messages);
  const auto reply = compact({{"kind", "room"}, {"classId", "H1"}, {"chatId", kRoomChat}});
  ASSERT_TRUE(reply.ok()) << reply.json();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(leaks(received(requests[0])), std::vector<std::string>{});
  EXPECT_NE(sent_texts(requests[0]).user.find("교사: 학생07가 발표를 맡았어요."), std::string::npos)
      << sent_texts(requests[0]).user;
  EXPECT_EQ(stored(kRoomChat).memory->summary, "김철수가 발표함");
}

// A word equal to a given name that shares its student's label (the conversation's own student,
// a room's number) comes back as written where the summary keeps what followed it; the student
// named back is the full name. Only another student named by the full name is warned of.
TEST_F(ChatCompactNamesTest, AWordEqualToAGivenNameComesBackAsWritten) {
  struct Case {
    const char* name;
    const char* chat;
    std::optional<std::string> student;
    std::optional<std::string> room;
    std::string line;
    std::string summary;  // as the AI answers it
    std::string stored;
    nlohmann::ordered_json answer;
  };
  const json room = {{"kind", "room"}, {"classId", "H1"}, {"chatId", kRoomChat}};
  const Case kCases[] = {
      {"the student's word", kChat, "S1", std::nullopt, "홍길동은 길동 축제에서 사회를 봤어요.",
       "학생A는 학생A 축제에서 사회를 봄.", "홍길동은 길동 축제에서 사회를 봄.", true},
      {"a room's number", kRoomChat, std::nullopt, "H1", "김철수가 철수 공원 청소를 맡았어요.",
       "학생07이 학생07 공원 청소를 맡음.", "김철수가 철수 공원 청소를 맡음.", true},
  };
  use_server();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.answer(testing::FakeRoute::kGenerate, memory_answer({{"summary", c.summary}}));
    std::vector<ChatMessage> messages = plain_turns(14);
    messages[0].text = c.line;
    put_chat(c.chat, c.student, c.room, messages);
    const auto reply = compact(c.student ? student_target() : room);
    ASSERT_TRUE(reply.ok()) << reply.json();
    EXPECT_EQ(testing::reply_value(reply), c.answer);
    const auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(leaks(received(requests.back())), std::vector<std::string>{});
    EXPECT_EQ(stored(c.chat).memory->summary, c.stored);
  }
}

// A general conversation masks every line that leaves, the teacher's and the AI's, with every
// student's full and given names; a line that cannot be masked is hidden, and the answer gets
// its names back.
TEST_F(ChatCompactNamesTest, AGeneralConversationMasksEveryLineWithEveryStudentsNames) {
  deid::ClassMaskTerms terms = domain::students_masking_table(harness_->store());
  terms.mask_others_given_names = true;
  const std::string alias = *deid::build_alias_table(terms).alias_of_student("S2");
  use_server();
  server_.answer(testing::FakeRoute::kGenerate,
                 memory_answer({{"summary", alias + "가 발표를 맡음"}}));
  std::vector<ChatMessage> messages = plain_turns(14);
  messages[0].text = "김철수가 발표를 맡았어요.";
  messages[0].masked = true;
  messages[1].say = "철수처럼 길동이도 한지민 선생님께 말했나요?";
  messages[2].text = kUnmaskable;
  messages[2].masked = true;
  messages[3].say = "미르고등학교 축제에서 민수는요?";
  messages[5].text = "이민수 이야기는 빼 주세요.";  // T5, after the job card
  put_chat(kGeneralChat, std::nullopt, std::nullopt, messages);
  const auto reply = compact({{"kind", "general"}, {"chatId", kGeneralChat}});
  ASSERT_TRUE(reply.ok()) << reply.json();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(leaks(received(requests[0])), std::vector<std::string>{});
  const std::vector<std::string> fold =
      section_lines(sent_texts(requests[0]).user, kFoldHeading, kRulesHeading);
  ASSERT_EQ(fold.size(), 4u);
  EXPECT_NE(fold[0].find(alias), std::string::npos) << fold[0];
  EXPECT_EQ(fold[2], "(가린 내용)");
  EXPECT_EQ(sent_texts(requests[0]).user.find("교사: 이민수"), std::string::npos);
  EXPECT_EQ(stored(kGeneralChat).memory->summary, "김철수가 발표를 맡음");
  EXPECT_TRUE(stored(kGeneralChat).memory->masked);
}

// A conversation never compacted, 300 messages holding 280 turns, some of the teacher's of 5,000
// characters: compacted call after call, each request stays bounded and every turn is folded and
// read exactly once, in order.
TEST_F(ChatCompactNamesTest, ALongConversationIsCaughtUpFortyTurnsAtATime) {
  use_server();
  server_.answer(testing::FakeRoute::kGenerate,
                 memory_answer({{"summary", std::string(1200, 's')}, {"rules", {"규칙"}}}));
  std::vector<ChatMessage> messages;
  for (int i = 1; i <= 280; ++i) {
    std::string text = "#" + std::to_string(i) + "#";
    if (i % 7 == 1) {
      // Past the cut of 1,000 characters, a name that the cut must not split.
      while (text::count_chars(text) < 990) text += " 가나다";
      text += " 김철수가 왔다";
      while (text::count_chars(text) < 5000) text += " 라마바";
    }
    messages.push_back(
        turn(i % 2 == 1 ? ChatRole::kMe : ChatRole::kAi, "T" + std::to_string(i), text));
    if (i % 14 == 0) messages.push_back(turn(ChatRole::kNote, "N" + std::to_string(i), "메모"));
  }
  ASSERT_EQ(messages.size(), 300u);
  put_chat(kChat, "S1", std::nullopt, messages);

  std::vector<std::string> folded;
  std::vector<std::string> read;
  const auto number = [](const std::string& line) {
    const std::size_t start = line.find('#');
    return line.substr(start + 1, line.find('#', start + 1) - start - 1);
  };
  int calls = 0;
  for (;; ++calls) {
    ASSERT_LT(calls, 10);
    const auto reply = compact(student_target());
    ASSERT_TRUE(reply.ok()) << reply.json();
    if (testing::reply_value(reply) == false) break;
    const std::string user = sent_texts(server_.requests().back()).user;
    const auto fold = section_lines(user, kFoldHeading, kRulesHeading);
    const auto rules = section_lines(user, kRulesHeading, "\n\n");
    EXPECT_LE(fold.size(), 40u);
    EXPECT_LE(rules.size(), 40u);
    for (const auto* lines : {&fold, &rules}) {
      for (const std::string& line : *lines) {
        EXPECT_LE(text::count_chars(line), 1000u);
        EXPECT_FALSE(line.ends_with("김") || line.ends_with("김철"))
            << line.substr(line.size() - 20);
      }
    }
    for (const std::string& line : fold) folded.push_back(number(line));
    for (const std::string& line : rules) read.push_back(number(line));
    // The system text, a summary of at most 1,200, one rule, 80 lines and the headings.
    EXPECT_LE(text::count_chars(user), 1200u + 100u + 80u * 1001u + 200u + 2000u);
    const auto memory = stored(kChat).memory;
    if (calls < 6) {
      EXPECT_EQ(memory->summary_through, "T" + std::to_string(40 * (calls + 1)));
    }
  }
  EXPECT_EQ(calls, 7);
  EXPECT_EQ(stored(kChat).memory->summary_through, "T270");
  std::vector<std::string> expected;
  for (int i = 1; i <= 270; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(folded, expected);
  for (int i = 271; i <= 280; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(read, expected);
  for (const auto& request : server_.requests())
    EXPECT_EQ(leaks(received(request)), std::vector<std::string>{});
}

}  // namespace
}  // namespace mireudam::chat::test
