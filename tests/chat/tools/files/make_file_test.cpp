// make_file through the executor: the cleaned names, the three formats (the text file's
// byte-order mark and line breaks, a workbook from a markdown table read back by LibreOffice,
// a Word file), the new material in the conversation's folder, and the refusals before anything
// is read or written.
#include "chat/tools/files/make_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/tools/files/edit_fixture.h"
#include "domain/material_workers.h"
#include "office/docx/docx_document.h"
#include "storage/material_store.h"
#include "storage/material_texts.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// SetUp stores a conversation under this id, saved_room puts the id into the context, and the
// folder checks expect the new files to carry it.
constexpr const char* kChatId = "01HCHATMAKEFILE00000000001";

class MakeFileTest : public test::FileEditFixture {
 protected:
  // The base fixture is set up first, then the conversation is stored, so the id that saved_room
  // hands out belongs to a conversation in the store.
  void SetUp() override {
    FileEditFixture::SetUp();
    put_conversation(kChatId);
  }
  // The last test uses room_context without this step to get the refusal for an unsaved
  // conversation.
  ToolContext saved_room() {
    return tool_context_with_chat_id(room_context(test::kHomeroom), std::string(kChatId));
  }
  json make(ToolContext& context, json args) { return answer(context, "make_file", args); }
  // The material the last call made.
  storage::Material made(const ToolContext& context) {
    auto material = storage::get_material(*store_, context.files.back());
    EXPECT_TRUE(material);
    return material ? *material : storage::Material{};
  }
};

TEST_F(MakeFileTest, NamesAreCleanedAndTheFormatAppended) {
  ToolContext context = saved_room();
  const std::string seventy(70, 'a');
  // Forbidden marks are dropped, not replaced: 3/4 becomes 34. In the second case the outer spaces
  // go before the marks do, so the space in front of the backslash survives as "2 .docx". An
  // extension already typed is kept and another added, and 70 letters are cut to 60 before the
  // extension.
  struct Case {
    std::string name;
    std::string made;
  } const kCases[] = {
      {"3/4 반 과제?", "34 반 과제.docx"},
      {" \"보고서\" <초안>: *1* | 2 \\ ", "보고서 초안 1  2 .docx"},
      {"보고서.docx", "보고서.docx.docx"},
      {seventy, std::string(60, 'a') + ".docx"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const json answer = make(context, {{"name", c.name}, {"format", "docx"}, {"content", "본문"}});
    EXPECT_EQ(answer["made"], c.made);
    EXPECT_EQ(made(context).name, c.made);
    EXPECT_EQ(context.steps.back(), "파일 만듦: " + c.made);
  }
}

TEST_F(MakeFileTest, TextFilesHoldTheMarkAndCrLfLines) {
  ToolContext context = saved_room();
  struct Case {
    const char* content;
    // The byte-order mark is written as its own literal because a hex escape swallows the hex
    // digits after it, and the letter a is one. For "a\nb" the file has 7 bytes: 3 for the mark, 2
    // letters and a CRLF.
    std::string bytes;
    // The stored text has neither the mark nor any carriage return. A CRLF pair counts as one
    // break and a lone CR as another; the control characters \x01 and \x1B disappear, while the
    // tab stays.
    std::string text;
  } const kCases[] = {
      {"a\nb",
       "\xEF\xBB\xBF"
       "a\r\nb",
       "a\nb"},
      {"a\r\nb\rc\x01",
       "\xEF\xBB\xBF"
       "a\r\nb\r\nc",
       "a\nb\nc"},
      {"탭\t그대로\x1B\n",
       "\xEF\xBB\xBF"
       "탭\t그대로\r\n",
       "탭\t그대로\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    const json answer =
        make(context, {{"name", "메모"}, {"format", "txt"}, {"content", c.content}});
    // Comparing the whole object also rules out extra keys in the answer.
    EXPECT_EQ(answer, json({{"bytes", c.bytes.size()}, {"made", "메모.txt"}}));
    const storage::Material material = made(context);
    EXPECT_EQ(material.kind, storage::MaterialKind::kTxt);
    EXPECT_EQ(version_bytes(material.meta.id, 1), c.bytes);
    EXPECT_EQ(*storage::read_material_text(*store_, material.meta.id), c.text);
  }
}

TEST_F(MakeFileTest, WorkbooksAndWordFilesInTheConversationsFolder) {
  ToolContext context = saved_room();
  // The content is written with the alias, as the model would write it, so the checks below can
  // show that the finished files hold the real name.
  auto shown = context.masking->mask_for_chat("최하람");
  ASSERT_TRUE(shown);
  const std::string table =
      "| 번호 | 이름 | 점수 |\n|---|---|---|\n| 4 | " + shown->text + " | 85 |\n| 1 | 가나 | 90 |";
  const json sheet = make(context, {{"name", "점수표"}, {"format", "xlsx"}, {"content", table}});
  EXPECT_EQ(sheet["made"], "점수표.xlsx");
  const storage::Material workbook = made(context);
  EXPECT_EQ(workbook.kind, storage::MaterialKind::kSheet);
  EXPECT_EQ(storage::folder_of(workbook).kind, storage::FileFolderKind::kChat);
  EXPECT_EQ(storage::folder_of(workbook).id, kChatId);
  const std::string bytes = version_bytes(workbook.meta.id, 1);
  EXPECT_EQ(sheet["bytes"], bytes.size());
  EXPECT_NE(storage::read_material_text(*store_, workbook.meta.id)->find("최하람"),
            std::string::npos);
  // The row comparison runs only when libreoffice_rows gives a result; otherwise the checks above
  // stand alone.
  if (auto read = libreoffice_rows("점수표.xlsx", bytes)) {
    EXPECT_EQ(*read, (std::vector<std::vector<std::string>>{
                         {"번호", "이름", "점수"}, {"4", "최하람", "85"}, {"1", "가나", "90"}}));
  }

  make(context, {{"name", "안내"}, {"format", "docx"}, {"content", "# 제목\n" + shown->text}});
  const storage::Material document = made(context);
  EXPECT_EQ(document.kind, storage::MaterialKind::kDocx);
  EXPECT_EQ(storage::folder_of(document).id, kChatId);
  auto read = office::read_docx(version_bytes(document.meta.id, 1));
  ASSERT_TRUE(read);
  // The heading becomes the first paragraph without merging with the line below, so the name is
  // looked for at index 1.
  ASSERT_EQ(read->paragraphs.size(), 2u);
  EXPECT_EQ(read->paragraphs[1].text, "최하람");
  EXPECT_EQ(context.files, (std::vector<std::string>{workbook.meta.id, document.meta.id}));
}

TEST_F(MakeFileTest, RefusalsMakeNothing) {
  ToolContext context = saved_room();
  // A name made only of marks is cleaned to nothing and gets the same sentence as a missing one.
  // The format is case-sensitive, and a control character in a name is refused, unlike one in the
  // content, which is dropped.
  struct Case {
    const char* name;
    json arguments;
    std::string sentence;
  } const kCases[] = {
      {"only marks", {{"name", "???"}, {"format", "docx"}, {"content", "x"}}, "name이 비었습니다."},
      {"no name", {{"format", "docx"}, {"content", "x"}}, "name이 비었습니다."},
      {"capital format",
       {{"name", "a"}, {"format", "DOCX"}, {"content", "x"}},
       "format은 docx·xlsx·txt 중 하나입니다."},
      {"no format", {{"name", "a"}, {"content", "x"}}, "format은 docx·xlsx·txt 중 하나입니다."},
      {"control character",
       {{"name",
         "a\x01"
         "b"},
        {"format", "txt"},
        {"content", "x"}},
       "자료 이름에 쓸 수 없는 글자(/ \\ : * ? \" < > |)가 있습니다."},
  };
  const auto files = material_files();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(context, "make_file", c.arguments), c.sentence);
  }
  EXPECT_EQ(material_files(), files);

  // Before the conversation is saved nothing is read: not even the arguments' names.
  ToolContext unsaved = room_context(test::kHomeroom);
  auto shown = unsaved.masking->mask_for_chat("최하람");
  ASSERT_TRUE(shown);
  // Counted after mask_for_chat, so that only the refused call could change the number.
  const std::size_t warnings = unsaved.warnings.size();
  EXPECT_EQ(error_of(unsaved, "make_file",
                     {{"name", shown->text}, {"format", "txt"}, {"content", shown->text}}),
            "이 대화가 아직 저장되지 않아 파일을 만들 수 없어요.");
  EXPECT_EQ(unsaved.warnings.size(), warnings);
  EXPECT_EQ(material_files(), files);
}

}  // namespace
}  // namespace mireudam::chat::tools
