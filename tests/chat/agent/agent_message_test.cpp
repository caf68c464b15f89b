// The attached files of an agent turn's message and how they are named: duplicates and listed
// ids once, unknown ones skipped, labels only over materials with text, a personal file in a
// general conversation by its label alone; the message's default and note; the general context.
#include <gtest/gtest.h>

#include "chat/agent/agent_message.h"
#include "chat/context/internal/agent_context.h"
#include "chat/context/internal/student_context.h"
#include "domain/mask_context.h"
#include "storage/material_store.h"
#include "storage/record_files.h"
#include "support/store_fixture.h"
#include "support/agent_fixture.h"

namespace mireudam::chat::agent::test {
namespace {

class AgentMessageTest : public tools::test::AgentFixture {
 protected:
  std::string id_of(std::string_view name) const {
    for (const auto& material : labelled_materials()) {
      if (material.material.name == name) return material.material.meta.id;
    }
    ADD_FAILURE() << name;
    return {};
  }
};

TEST_F(AgentMessageTest, AttachedFilesAreListedOnceAndNamedByConversation) {
  const std::string notice = id_of(tools::test::kOpenNotice);
  const std::string doc = id_of(tools::test::kDoc);
  const std::optional<std::vector<std::string>> attached =
      std::vector<std::string>{doc, doc, "없는-자료", notice};
  auto files = add_attached_files(*store_, {}, attached);
  ASSERT_TRUE(files) << files.error().message;
  ASSERT_EQ(files->size(), 2u);
  // A material without text takes no label.
  std::vector<context::MaterialWithText> with_blank = *files;
  with_blank.insert(with_blank.begin(), context::MaterialWithText{with_blank[0].material, " \n"});
  const std::vector<context::LabelledMaterial> labelled = label_materials(with_blank);
  ASSERT_EQ(labelled.size(), 2u);
  EXPECT_EQ(labelled[0].label, "자료1");
  EXPECT_EQ(labelled[1].label, "자료2");

  EXPECT_EQ(attached_file_names(attached, labelled, true),
            (std::vector<std::string>{"자료1", "자료1", std::string("자료2 「") +
                                                        tools::test::kOpenNotice + "」"}));
  EXPECT_EQ(attached_file_names(attached, labelled, false),
            (std::vector<std::string>{std::string("자료1 「") + tools::test::kDoc + "」",
                                      std::string("자료1 「") + tools::test::kDoc + "」",
                                      std::string("자료2 「") + tools::test::kOpenNotice + "」"}));
}

TEST_F(AgentMessageTest, TheMessageTakesTheDefaultAndTheNote) {
  auto files = add_attached_files(*store_, {}, std::vector<std::string>{id_of(tools::test::kDoc)});
  ASSERT_TRUE(files);
  const auto labelled = label_materials(*files);
  const std::optional<std::vector<std::string>> attached =
      std::vector<std::string>{id_of(tools::test::kDoc)};
  auto message = agent_turn_message(" \n ", attached, labelled, false, "기본 말");
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, std::string("기본 말\n[이 메시지에 붙인 파일] 자료1 「") + tools::test::kDoc +
                          "」 — 먼저 이 파일을 읽어 보세요.");
  auto plain = agent_turn_message("  요약해 주세요 ", std::nullopt, labelled, false, "기본 말");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "요약해 주세요");
  auto nothing = agent_turn_message(" \t", std::nullopt, labelled, false, "기본 말");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().code, ai::AiErrorCode::kUnknown);
  EXPECT_EQ(nothing.error().message, "보낼 말이 없습니다. 할 일을 적거나 파일을 붙여 주세요.");
}

TEST_F(AgentMessageTest, TheGeneralContextMasksPersonalFilesOnly) {
  deid::AliasTable table = deid::build_alias_table(domain::students_masking_table(*store_));
  const storage::ChatTarget target = storage::ChatTarget::general("G-new");
  const std::string empty = general_agent_context(*store_, target, {}, table, "안녕");
  EXPECT_EQ(empty, "[볼 수 있는 파일]\n- 없음\n\n[최근 대화]\n(처음)\n\n[교사의 말]\n안녕");
  const auto materials = labelled_materials();
  std::string context = general_agent_context(*store_, target, materials, table, "안내문");
  // The file marked not personal goes as written; every other line is masked.
  for (const auto& material : materials) {
    if (material.material.name != tools::test::kOpenNotice) continue;
    const std::string line = context::material_context_line(material);
    const std::size_t at = context.find(line);
    ASSERT_NE(at, std::string::npos) << context;
    context.erase(at, line.size());
  }
  EXPECT_TRUE(tools::test::agent_names_in(context).empty()) << context;
}

TEST_F(AgentMessageTest, TheTeachersEarlierWordsAndRulesGoMasked) {
  // A general conversation whose teacher pasted names, and rules drawn from those words.
  storage::Conversation chat;
  chat.meta = storage::test::meta_of("01HCHATGENERAL000000000001");
  storage::ChatMessage mine;
  mine.id = "M1";
  mine.text = "김도윤과 박서연이 발표 자료를 함께 만들었어요.";
  storage::ChatMessage theirs;
  theirs.id = "M2";
  theirs.role = storage::ChatRole::kAi;
  theirs.say = "발표 이야기 고마워요.";
  chat.messages = {mine, theirs};
  storage::ChatMemory memory;
  memory.rules = {"최하람처럼 짧게 쓰기"};
  chat.memory = memory;
  {
    auto locked = store_->write();
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), chat));
  }
  deid::AliasTable table = deid::build_alias_table(domain::students_masking_table(*store_));
  const std::string context = general_agent_context(
      *store_, storage::ChatTarget::general(chat.meta.id), {}, table, "안내문");
  EXPECT_NE(context.find("[최근 대화]\n교사: "), std::string::npos) << context;
  EXPECT_NE(context.find("발표 자료를 함께 만들었어요."), std::string::npos) << context;
  EXPECT_NE(context.find("AI: 발표 이야기 고마워요."), std::string::npos) << context;
  EXPECT_NE(context.find("짧게 쓰기"), std::string::npos) << context;
  EXPECT_TRUE(tools::test::agent_names_in(context).empty()) << context;
}

TEST_F(AgentMessageTest, AContextTextsAliasMentionsAreNoLabels) {
  // An earlier answer that wrote "학생 B" is sent as no label, and the label is kept as typed, so
  // the answer's "학생B" cannot come back as a real name through this text.
  deid::AliasTable table = deid::build_alias_table(domain::students_masking_table(*store_));
  const std::optional<std::string> masked =
      mask_context_text(table, "AI: 학생 B가 김도윤과 함께 발표했어요.");
  ASSERT_TRUE(masked);
  EXPECT_NE(masked->find("학생(B)가"), std::string::npos) << *masked;
  EXPECT_TRUE(tools::test::agent_names_in(*masked).empty()) << *masked;
  EXPECT_TRUE(table.typed_aliases().contains("학생B"));
}

}  // namespace
}  // namespace mireudam::chat::agent::test
