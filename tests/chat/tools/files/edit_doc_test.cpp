// edit_doc through the executor on Word files of the agent fixture and files added at test time:
// replace (with a paragraph too complex to rewrite), insert_after, append with names put back,
// append_record by class and conversation (a student of another homeroom refused), the unchanged
// answers, the refusals with nothing stored, and the "not personal" mark. LibreOffice reads the
// new version back.
#include "chat/tools/files/edit_doc.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/tools/files/edit_fixture.h"
#include "office/docx/docx_build.h"
#include "office/docx/docx_document.h"
#include "support/raw_zip.h"
#include "support/zip_contents.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;

// A Word file whose paragraph holding `marked` carries a smart tag, which no rewrite may lose.
std::string docx_with_complex_paragraph(const std::string& text, const std::string& marked) {
  // Starts from a valid package and changes only the main document part; the other entries are
  // copied with their contents as they were, so the result differs from a plain file in a single
  // paragraph.
  auto plain = office::build_simple_docx(text);
  EXPECT_TRUE(plain);
  auto entries = testing::read_zip_bytes(*plain);
  EXPECT_TRUE(entries);
  std::vector<testing::RawZipEntry> out;
  for (const auto& entry : *entries) {
    std::string content = entry.content;
    if (entry.name == "word/document.xml") {
      // Searching backwards from the marked text finds the start of the paragraph around it.
      // `marked` has to occur in `text`, or the search would begin at the end and pick the last
      // paragraph.
      const std::size_t at = content.rfind("<w:p>", content.find(marked));
      EXPECT_NE(at, std::string::npos);
      // The opening tag is five bytes long, so the smart tag becomes the first thing inside the
      // paragraph.
      content.insert(at + 5, "<w:smartTag w:element=\"place\"></w:smartTag>");
    }
    out.emplace_back(entry.name, content);
  }
  return testing::raw_zip(out);
}

class EditDocTest : public test::FileEditFixture {
 protected:
  json edit(ToolContext& context, const std::string& label, json actions, json more = {}) {
    json args = {{"file", label}, {"actions", std::move(actions)}};
    // A json argument defaulted with {} is null, not an empty object, and update() throws on null,
    // so extra arguments are merged only when a test gives some.
    if (more.is_object()) args.update(more);
    return answer(context, "edit_doc", args);
  }
  std::string refused(ToolContext& context, const std::string& label, json actions) {
    return error_of(context, "edit_doc", {{"file", label}, {"actions", std::move(actions)}});
  }
  // Reads the paragraphs back from the stored bytes of the latest version, so a test checks what
  // was saved and not what the tool reported.
  std::vector<std::string> newest_lines(const ToolContext& context, const std::string& label) {
    const storage::Material material = material_of(context, label);
    auto document = office::read_docx(version_bytes(material.meta.id, material.versions.back().n));
    EXPECT_TRUE(document);
    std::vector<std::string> lines;
    if (document) {
      for (const auto& paragraph : document->paragraphs) lines.push_back(paragraph.text);
    }
    return lines;
  }
  // The same text goes in as the material's text and as the Word file's content, so the two agree
  // before the first edit.
  std::string add_doc(ToolContext& context, const std::string& text,
                      std::optional<bool> personal = {}) {
    auto bytes = office::build_simple_docx(text);
    EXPECT_TRUE(bytes);
    return add_file(context, "안내문.docx", storage::MaterialKind::kDocx, text, *bytes,
                    std::nullopt, personal);
  }
};

TEST_F(EditDocTest, ReplacesInsertsAndAppendsWithTheNamesPutBack) {
  ToolContext context = room_context(test::kHomeroom);
  const std::string label = label_of(test::kDoc);
  // The alias is taken from this conversation's own masking, so the appended text is what an AI
  // would write here, and the real name can only appear in the file if the tool puts it back.
  auto shown = context.masking->mask_for_chat("정우진");
  ASSERT_TRUE(shown);
  const storage::Material before = material_of(context, label);
  const std::string original = version_bytes(before.meta.id, 1);

  // Five actions run in order. The two that find nothing do not stop the others or undo them. The
  // spaces around " 의학 " and around the label are trimmed; untrimmed, " 의학 " would not match 의학으로.
  const json saved = edit(context, label,
                          {{{"do", "replace"}, {"find", " 의학 "}, {"with", "약학"}},
                           {{"do", "insert_after"}, {"find", "상담 기록"}, {"text", "2학기 상담"}},
                           {{"do", "append"}, {"text", shown->text + "과 다시 만나기로 했다."}},
                           {{"do", "insert_after"}, {"find", "없는 문장"}, {"text", "x"}},
                           {{"do", "replace"}, {"find", "없는 말"}, {"with", "y"}}},
                          {{"label", " 상담 정리 "}});
  // Only the three actions that took effect are counted, and the other two are listed by their
  // kind, in call order. The uploaded file is version 1, so the first edit gives 2.
  EXPECT_EQ(saved, json::parse(R"({"changed":true,"changes":3,"complex_paragraphs_left":0,
      "label":"상담 정리","not_found":["insert_after","replace"],"version":2})"));
  // The inserted paragraph lands directly under the one holding the searched text, and the
  // appended one comes last.
  const std::vector<std::string> lines = newest_lines(context, label);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"상담 기록", "2학기 상담", "이서연은 진로를 약학으로 정했다.",
                                      "정우진과 함께 왔다.", "정우진과 다시 만나기로 했다."}));
  const storage::Material after = material_of(context, label);
  // An edit adds a version and leaves the bytes of the earlier one untouched.
  EXPECT_EQ(version_bytes(after.meta.id, 1), original);
  EXPECT_EQ(context.steps.back(), "파일 고침: 상담 기록.docx · 상담 정리");
  EXPECT_EQ(context.files, std::vector<std::string>{after.meta.id});
  // The turn's copy follows: read_file shows the new text, masked.
  const ai::ToolOutcome read = call(context, "read_file", {{"file", label}});
  EXPECT_NE(read.text.find("2학기 상담"), std::string::npos) << read.text;

  // Without a label the version is "고침".
  EXPECT_EQ(edit(context, label, {{{"do", "append"}, {"text", "끝"}}})["label"], "고침");
}

TEST_F(EditDocTest, UnchangedCallsStoreNothing) {
  ToolContext context = room_context(test::kHomeroom);
  // Both paragraphs hold 10월, but only the second carries the smart tag. One replace can therefore
  // meet a paragraph it may rewrite and one it must leave.
  const std::string label =
      add_file(context, "복잡.docx", storage::MaterialKind::kDocx, "복잡",
               docx_with_complex_paragraph("첫 문단 10월\n링크 문단 10월", "링크 문단"));
  // Brace depth decides the JSON type in this table: a list of key and value pairs becomes an
  // object, and one more pair of braces makes an array of actions. The first case is a bare object
  // on purpose.
  struct Case {
    const char* name;
    json actions;
    json expected;
  } const kCases[] = {
      {"actions no array",
       {{"do", "append"}, {"text", "x"}},
       json::parse(R"({"changed":false,"complex_paragraphs_left":0,"not_found":[],
           "note":"바뀐 곳이 없어 고친 파일을 만들지 않았습니다."})")},
      {"text found nowhere",
       {{{"do", "replace"}, {"find", "11월"}, {"with", "12월"}}},
       json::parse(R"({"changed":false,"complex_paragraphs_left":0,"not_found":["replace"],
           "note":"바뀐 곳이 없어 고친 파일을 만들지 않았습니다."})")},
      {"blank append",
       {{{"do", "append"}, {"text", "  \n "}}},
       json::parse(R"({"changed":false,"complex_paragraphs_left":0,"not_found":[],
           "note":"바뀐 곳이 없어 고친 파일을 만들지 않았습니다."})")},
      {"only a complex paragraph",
       {{{"do", "replace"}, {"find", "링크"}, {"with", "주소"}}},
       json::parse(R"({"changed":false,"complex_paragraphs_left":1,"not_found":[],
           "note":"바뀐 곳이 없어 고친 파일을 만들지 않았습니다."})")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edit(context, label, c.actions), c.expected);
  }
  // All cases share one context and one file, so a single check after the loop proves that none of
  // them added a version or a step.
  EXPECT_EQ(material_of(context, label).versions.size(), 1u);
  EXPECT_TRUE(context.steps.empty());

  // The first paragraph changes and the second is skipped, which gives one change and one complex
  // paragraph left. A partly applied replace is still saved, and the skipped text keeps 10월.
  const json mixed =
      edit(context, label, {{{"do", "replace"}, {"find", "10월"}, {"with", "11월"}}});
  EXPECT_EQ(mixed["changes"], 1);
  EXPECT_EQ(mixed["complex_paragraphs_left"], 1);
  EXPECT_EQ(newest_lines(context, label),
            (std::vector<std::string>{"첫 문단 11월", "링크 문단 10월"}));
}

TEST_F(EditDocTest, RefusalsStoreNothing) {
  ToolContext context = room_context(test::kHomeroom);
  const std::string doc = label_of(test::kDoc);
  const std::string hwp = add_file(context, "계획.hwp", storage::MaterialKind::kHwp, "계획",
                                   std::string("HWP Document File"));
  // The listing is taken after the last file is added, so the comparison at the end sees only what
  // the refused calls did.
  const auto files = material_files();
  // One bad action refuses the whole call: in the second case a valid append comes first and is
  // still not stored. The sentence quotes the rejected value in brackets, so a missing `do` leaves
  // them empty. The two section cases use a real alias, so the section alone is at fault, and a
  // number is answered like a wrong section name.
  struct Case {
    const char* name;
    std::string label;
    json actions;
    std::string sentence;
  } const kCases[] = {
      {"delete",
       doc,
       {{{"do", "delete"}}},
       "do는 replace·insert_after·append·append_record 중 하나입니다(delete)."},
      {"missing do after a change",
       doc,
       {{{"do", "append"}, {"text", "x"}}, {{"text", "y"}}},
       "do는 replace·insert_after·append·append_record 중 하나입니다()."},
      {"workbook",
       label_of(test::kSheet),
       {{{"do", "append"}, {"text", "x"}}},
       "표 파일이에요. edit_sheet를 쓰세요."},
      {"csv",
       label_of(test::kCsv),
       {{{"do", "append"}, {"text", "x"}}},
       "표 파일이에요. edit_sheet를 쓰세요."},
      {"hwp",
       hwp,
       {{{"do", "append"}, {"text", "x"}}},
       "한글 파일은 읽기만 해요. 고친 내용은 워드 파일로 새로 만들어 드릴 수 있어요."},
      {"text only",
       label_of(test::kTextOnly),
       {{{"do", "append"}, {"text", "x"}}},
       "원본 없이 글만 남은 자료라 고칠 수 없어요. 파일을 다시 넣으면 고칠 수 있어요."},
      {"no such file",
       "자료 99",
       {{{"do", "append"}, {"text", "x"}}},
       "그런 파일이 없습니다. [반 자료 목록]의 자료1 같은 번호를 쓰세요."},
      {"unknown student",
       doc,
       {{{"do", "append_record"}, {"student", "학생99"}, {"section", "behavior"}}},
       "그런 학생이 없습니다. [학생 목록]의 학생07 같은 이름을 쓰세요."},
      {"section of a subject",
       doc,
       {{{"do", "append_record"},
         {"student", *context.aliases->alias_of_student("S1")},
         {"section", "subject_detail"}}},
       "section이 이 반의 칸이 아닙니다."},
      {"section as a number",
       doc,
       {{{"do", "append_record"},
         {"student", *context.aliases->alias_of_student("S1")},
         {"section", 1}}},
       "section이 이 반의 칸이 아닙니다."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused(context, c.label, c.actions), c.sentence);
  }
  EXPECT_EQ(material_files(), files);
}

TEST_F(EditDocTest, AppendsStoredRecordTextsOfTheFilesStudents) {
  // Only S2 gets a behavior text. S3 is in the same class without one, which separates a student
  // with nothing to append from a student who is unknown.
  put_draft("S2", "behavior", "학급 도서 정리를 맡아 성실하게 해냄.");
  {
    ToolContext context = room_context(test::kHomeroom);
    const std::string label = add_doc(context, "# 행동 기록");
    const std::string s2 = *context.aliases->alias_of_student("S2");
    const std::string s3 = *context.aliases->alias_of_student("S3");
    // 학생 is six bytes in UTF-8, so this turns an alias such as 학생07 into "학생 07". The student is
    // still recognised, and `not_found` repeats the spelling that was sent.
    const std::string spaced = s3.substr(0, 6) + " " + s3.substr(6);
    const ai::ToolOutcome outcome =
        call(context, "edit_doc",
             {{"file", label},
              {"actions",
               {{{"do", "append_record"}, {"student", s2}, {"section", "behavior"}},
                {{"do", "append_record"}, {"student", spaced}, {"section", "behavior"}}}}});
    ASSERT_FALSE(outcome.is_error) << outcome.text;
    // The record's text goes from the store into the file without appearing in the answer to the
    // AI.
    EXPECT_EQ(outcome.text.find("학급 도서"), std::string::npos);
    const json saved = json::parse(outcome.text);
    EXPECT_EQ(saved["changes"], 1);
    EXPECT_EQ(saved["not_found"], json::array({spaced + ": 글 없음"}));
    const storage::Material material = material_of(context, label);
    auto text = libreoffice_text("append.docx", version_bytes(material.meta.id, 2));
    // The comparison runs only when LibreOffice returned text. Trailing line breaks are removed
    // first so that the record has to be the very end of the document.
    if (text) {
      while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
      const std::string tail = "학급 도서 정리를 맡아 성실하게 해냄.";
      // Without this check a shorter text would wrap the unsigned subtraction below, and substr
      // would throw.
      ASSERT_GE(text->size(), tail.size()) << *text;
      EXPECT_EQ(text->substr(text->size() - tail.size()), tail) << *text;
    }
  }
  {
    // A student conversation held in the subject class can name a classmate of another
    // homeroom; an H1 file takes only H1's students.
    ToolContext context = student_context("S1", test::kSubject);
    const std::string label = add_doc(context, "# 기록");
    const std::string other = *context.aliases->alias_of_student("S7");
    // S7 has an alias in this conversation, yet gets the same sentence as an unknown student:
    // having an alias is not enough to be written into this file.
    EXPECT_EQ(refused(context, label,
                      {{{"do", "append_record"}, {"student", other}, {"section", "behavior"}}}),
              "그런 학생이 없습니다. [학생 목록]의 학생07 같은 이름을 쓰세요.");
    // The same conversation accepts S2, so the refusal above concerns the student. The behavior
    // section also passes, although the conversation is held in the subject class.
    const std::string own = *context.aliases->alias_of_student("S2");
    EXPECT_EQ(
        edit(context, label,
             {{{"do", "append_record"}, {"student", own}, {"section", "behavior"}}})["changes"],
        1);
  }
  {
    ToolContext context = general_context();
    const std::string label =
        add_file(context, "공용.docx", storage::MaterialKind::kDocx, "공용",
                 *office::build_simple_docx("공용"), storage::FileFolder::shared());
    // Any alias from the roster will do, because the refusal depends on the kind of conversation
    // and not on who is named.
    const std::string alias = context.aliases->alias_roster().front().alias;
    EXPECT_EQ(refused(context, label,
                      {{{"do", "append_record"}, {"student", alias}, {"section", "behavior"}}}),
              "학생 글을 붙이려면 학생이나 반의 대화여야 해요.");
  }
}

TEST_F(EditDocTest, NamesWrittenIntoANotPersonalFileMakeItPersonal) {
  put_draft("S2", "behavior", "학급 도서 정리를 맡아 성실하게 해냄.");
  ToolContext context = room_context(test::kHomeroom);
  // The file is explicitly marked as not personal. Replacing a month brings in no name, so the
  // mark must survive the edit.
  const std::string plain = add_doc(context, "안내\n행사는 10월", false);
  edit(context, plain, {{{"do", "replace"}, {"find", "10월"}, {"with", "11월"}}});
  EXPECT_EQ(material_of(context, plain).personal, false);

  const std::string filled = add_doc(context, "안내", false);
  // The draft's sentence names nobody, and appending it as a student's record still turns the mark
  // to true.
  edit(context, filled,
       {{{"do", "append_record"},
         {"student", *context.aliases->alias_of_student("S2")},
         {"section", "behavior"}}});
  EXPECT_EQ(material_of(context, filled).personal, true);
  // The conversation's own copy has to change together with the stored record, or later calls in
  // this turn would go on with the old mark. The file was added last, so it is at the back.
  EXPECT_EQ(context.materials.back().labelled.material.personal, true);
}

}  // namespace
}  // namespace mireudam::chat::tools
