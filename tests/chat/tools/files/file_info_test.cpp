// file_info through the executor on files of the agent fixture and files added to the store at
// test time: workbooks (a title row, a prefixed sheet written by hand), CSV in UTF-8 and code page
// 949, Word, read-only kinds, record sections by folder and conversation, and the bad arguments;
// every answer and log line is scanned for the roster's names.
#include "chat/tools/files/file_info.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/tools/files/file_basics.h"
#include "chat/tools/read_tools.h"
#include "chat/tools/tool_executor.h"
#include "domain/material_workers.h"
#include "office/docx/docx_build.h"
#include "office/xlsx/xlsx_writers.h"
#include "support/agent_fixture.h"
#include "support/raw_zip.h"
#include "support/zip_contents.h"
#include "util/base64.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;
using test::agent_names_in;

// The workbook with its sheet's elements written with a namespace prefix.
std::string prefixed_workbook() {
  // The rows give the sheet a sheetData element with content, so it has both an opening and a
  // closing tag to rewrite below.
  auto plain = office::build_simple_xlsx({{"번호", "이름"}, {"1", "김도윤"}});
  EXPECT_TRUE(plain);
  auto entries = testing::read_zip_bytes(*plain);
  EXPECT_TRUE(entries);
  std::vector<testing::RawZipEntry> out;
  bool changed = false;
  for (const auto& entry : *entries) {
    std::string content = entry.content;
    if (entry.name.find("worksheets/sheet") != std::string::npos) {
      // Only the two sheetData tags get the prefix; the rows and cells between them keep their
      // names. The opening tag also declares the prefix, because an undeclared one would be a
      // namespace error in the XML.
      for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
               {"<sheetData", "<x:sheetData xmlns:x=\"http://schemas.openxmlformats.org/"
                              "spreadsheetml/2006/main\""},
               {"</sheetData>", "</x:sheetData>"}}) {
        const std::size_t at = content.find(from);
        // The first search text cannot match the closing tag, which starts with "</", so the order
        // of the two pairs does not matter.
        if (at == std::string::npos) continue;
        content.replace(at, from.size(), to);
        changed = true;
      }
    }
    out.emplace_back(entry.name, content);
  }
  // Without this check a differently written sheet would pass through unaltered, and the test
  // would ask about an ordinary workbook.
  EXPECT_TRUE(changed);
  return testing::raw_zip(out);
}

// Helpers in two chains: workbook builds bytes and hands them to add_file, which returns the label
// a test puts in "file"; info and error_of both go through call, so successes and refusals get the
// same scan for names.
class FileInfoTest : public test::AgentFixture {
 protected:
  // Adds a file to the store and to the turn; answers its label.
  std::string add_file(ToolContext& context, std::string name, storage::MaterialKind kind,
                       std::string text, std::optional<std::string> bytes,
                       std::optional<storage::FileFolder> folder = {},
                       std::string class_id = test::kHomeroom) {
    storage::MaterialAddInput input;
    input.class_id = std::move(class_id);
    input.name = std::move(name);
    input.kind = kind;
    // Copied rather than moved, because the same text goes into the turn's material list below.
    input.text = text;
    input.folder = std::move(folder);
    if (bytes) input.bytes = util::base64_encode(*bytes);
    auto added = domain::import_material(*store_, input, nullptr, std::nullopt);
    EXPECT_TRUE(added) << added.error();
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // above and an empty label is returned instead of dereferencing the failed result.
    if (!added) return "";
    // A label is the one-based position in context.materials, so it has to be computed before the
    // push: with eight materials present the new one becomes 자료9. The deletion test turns a label
    // back into an index by the same rule.
    const std::string label = "자료" + std::to_string(context.materials.size() + 1);
    context.materials.push_back({{label, *added, text}, std::nullopt});
    return label;
  }

  // Runs file_info through the executor and expects no roster name in the answer, the newest log
  // line or any step gathered so far. It reads tool_log.back(), so the call must have left at
  // least one log line.
  ai::ToolOutcome call(ToolContext& context, const json& arguments) {
    auto outcome = tool_executor(context, agent_tool_table(), "file_info", arguments);
    EXPECT_TRUE(outcome);
    if (!outcome) return {};
    EXPECT_EQ(agent_names_in(outcome->text), std::vector<std::string>{}) << outcome->text;
    EXPECT_EQ(agent_names_in(context.tool_log.back()), std::vector<std::string>{});
    for (const std::string& step : context.steps) {
      EXPECT_EQ(agent_names_in(step), std::vector<std::string>{}) << step;
    }
    return *outcome;
  }

  // For calls that must succeed. Exceptions are turned off in the parse, so an answer that is not
  // JSON yields a discarded value there instead of throwing.
  json info(ToolContext& context, const json& arguments) {
    const ai::ToolOutcome outcome = call(context, arguments);
    EXPECT_FALSE(outcome.is_error) << outcome.text;
    return json::parse(outcome.text, nullptr, false);
  }

  // For calls that must be refused. The step count is taken before the call and compared
  // afterwards, since a refused call must not report a step to the turn.
  std::string error_of(ToolContext& context, const json& arguments) {
    const std::size_t steps = context.steps.size();
    const ai::ToolOutcome outcome = call(context, arguments);
    EXPECT_TRUE(outcome.is_error) << outcome.text;
    EXPECT_EQ(context.steps.size(), steps);
    return outcome.text;
  }

  // Name and text are the same for each workbook, so only the rows and the folder set one apart
  // from another; the label still differs because it comes from the position in the turn.
  std::string workbook(ToolContext& context, const office::TextRows& rows,
                       std::optional<storage::FileFolder> folder = {}) {
    auto bytes = office::build_simple_xlsx(rows);
    EXPECT_TRUE(bytes);
    return add_file(context, "표.xlsx", storage::MaterialKind::kSheet, "표", *bytes,
                    std::move(folder));
  }
};

TEST_F(FileInfoTest, AWorkbookWithATitleRow) {
  ToolContext context = room_context(test::kHomeroom);
  const json sheet = info(context, {{"file", label_of(test::kSheet)}});
  const std::string alias = *context.aliases->alias_of_student("S1");
  EXPECT_EQ(sheet["header_row"], 2);
  EXPECT_EQ(sheet["data_rows"], 2);
  EXPECT_EQ(sheet["kind"], "sheet");
  EXPECT_EQ(sheet["editable"], true);
  EXPECT_EQ(sheet["sheets"].size(), 1u);
  EXPECT_EQ(sheet["columns"], json::parse(R"([{"col":"A","head":"번호","type":"number"},
      {"col":"B","head":"이름","type":"text"},{"col":"C","head":"점수","type":"number"}])"));
  // Row numbers are those of the sheet, counted from one: the heading is row 2, so the first
  // sample is row 3. Cells stay strings even in a number column, and the student's name appears as
  // the alias.
  EXPECT_EQ(sheet["samples"][0], json::parse(R"({"A":"1","B":")" + alias + R"(","C":"90","row":3})"));
  EXPECT_EQ(sheet["record_sections"],
            json::parse(R"(["behavior","autonomy","career","club"])"));
  EXPECT_EQ(context.steps.back(), "파일 살펴봄: 모둠 점수.xlsx");

  const std::string missing = error_of(context, {{"file", label_of(test::kSheet)},
                                                  {"sheet", "없는 시트"}});
  EXPECT_EQ(missing, "「없는 시트」 시트가 없어요.");
  // A sheet name of blanks counts as no name given, unlike the unknown name above, which is
  // refused.
  EXPECT_EQ(info(context, {{"file", label_of(test::kSheet)}, {"sheet", " "}})["header_row"], 2);
}

TEST_F(FileInfoTest, TheHeaderRowGivenOrDetected) {
  ToolContext context = room_context(test::kHomeroom);
  // Eight rows in all: a one-cell title, five headings, then six data rows. Detection has to pass
  // over the title and settle on row 2.
  office::TextRows rows = {{"2학년 3반 명단"}, {"번호", "이름", "국어", "수학", "영어"}};
  for (int i = 0; i < 6; ++i) rows.push_back({"1", "가", "90", "80", "70"});
  const std::string label = workbook(context, rows);
  const json found = info(context, {{"file", label}});
  EXPECT_EQ(found["header_row"], 2);
  EXPECT_EQ(found["data_rows"], 6);
  // Six data rows but at most five samples: rows 3 to 7 are shown and row 8 is left out, while
  // data_rows still counts it.
  EXPECT_EQ(found["samples"].size(), 5u);
  EXPECT_EQ(found["samples"][4]["row"], 7);
  // Values that are not a whole number of at least one are ignored, not refused, and detection
  // gives 2 again. 4294967296 is 2 to the 32nd, which would become 0 if it were cut to 32 bits.
  for (const json& ignored : {json(0), json(-1), json(2.5), json("2.0"), json("3a"),
                              json(4294967296LL), json(nullptr)}) {
    EXPECT_EQ(info(context, {{"file", label}, {"header_row", ignored}})["header_row"], 2)
        << ignored.dump();
  }
  // A number in a string is accepted with a plus sign or surrounding blanks. With row 3 as the
  // heading, 8 - 3 leaves five data rows.
  for (const json& three : {json(3), json("+3"), json(" 3 ")}) {
    const json given = info(context, {{"file", label}, {"header_row", three}});
    EXPECT_EQ(given["header_row"], 3) << three.dump();
    EXPECT_EQ(given["data_rows"], 5);
  }
  // A heading row past the end of the sheet is accepted and leaves zero data rows, not a negative
  // count or an error.
  EXPECT_EQ(info(context, {{"file", label}, {"header_row", 50}})["data_rows"], 0);

  // The same title and headings, but an empty row follows the headings and the later rows have one
  // cell each; here row 1 is the expected answer.
  office::TextRows gap = {{"2학년 3반 명단"}, {"번호", "이름", "국어", "수학", "영어"}, {}};
  for (int i = 0; i < 5; ++i) gap.push_back({"x"});
  EXPECT_EQ(info(context, {{"file", workbook(context, gap)}})["header_row"], 1);
}

TEST_F(FileInfoTest, CsvFilesColumnsAndSamples) {
  ToolContext context = room_context(test::kHomeroom);
  const json csv = info(context, {{"file", label_of(test::kCsv)}});
  EXPECT_EQ(csv["kind"], "csv");
  EXPECT_EQ(csv["sheets"], json::array());
  EXPECT_EQ(csv["header_row"], 1);

  // The digit 3 is written as \x33 because a hex escape takes in every hex digit after it: a plain
  // 3 following \x0A would be read as part of that escape.
  const std::string cp949 = add_file(
      context, "명단.csv", storage::MaterialKind::kSheet, "번호\t이름\n3\t이서연",
      std::string("\xB9\xF8\xC8\xA3\x2C\xC0\xCC\xB8\xA7\x0A\x33\x2C\xC0\xCC\xBC\xAD\xBF\xAC\x0A"));
  const json read = info(context, {{"file", cp949}});
  EXPECT_EQ(read["columns"][1]["head"], "이름");
  EXPECT_EQ(read["samples"][0]["B"], *context.aliases->alias_of_student("S3"));

  // Four named columns, 23 headed "h" for columns 5 to 27, and a last one with 60 letters make 28
  // columns, enough to need two-letter column names.
  std::string wide = "번호,점수,비고,빈칸";
  for (int col = 5; col <= 27; ++col) wide += ",h";
  wide += "," + std::string(60, 'z') + "\n";
  // The quotes keep 1,200 in one cell. In column B it stands with 3.5 and blanks, so the type is
  // number despite the comma; in column C it stands with words, so the type is mixed.
  wide += "1,\"1,200\",\"1,200\",,,,,,,,,,,,,,,,,,,,,,,,가,\n";
  wide += "2,3.5,없음,,,,,,,,,,,,,,,,,,,,,,,,,\n";
  wide += ",,,,,,,,,,,,,,,,,,,,,,,,,,,\n";
  wide += "3,," + std::string(70, 'k') + ",,,,,,,,,,,,,,,,,,,,,,,,,\n";
  const std::string label =
      add_file(context, "넓은 표.csv", storage::MaterialKind::kSheet, "넓은 표", wide);
  // Uses call instead of info because the key order is checked on the raw text; a parsed json
  // object sorts its keys, so it could not show the order that was written.
  const ai::ToolOutcome outcome = call(context, {{"file", label}});
  const json shaped = json::parse(outcome.text);
  EXPECT_EQ(shaped["columns"][1]["type"], "number");
  EXPECT_EQ(shaped["columns"][2]["type"], "mixed");
  EXPECT_EQ(shaped["columns"][3]["type"], "empty");
  // Column 26 is Z, 27 is AA and 28 is AB, found at index 27. Its 60-letter heading is cut to 40,
  // and with no value below it the type is empty.
  EXPECT_EQ(shaped["columns"][27], json::parse(R"({"col":"AB","head":")" +
                                               std::string(40, 'z') + R"(","type":"empty"})"));
  // Keys in byte order: AA between A and B, row last; the blank row is no sample.
  EXPECT_NE(outcome.text.find(R"({"A":"1","AA":"가","B":"1,200","C":"1,200","row":2})"),
            std::string::npos)
      << outcome.text;
  // The blank fourth line is skipped but still counted, so the three samples are rows 2, 3 and 5.
  // The 70 letters in the last one are cut to 60. ASSERT stops the test before index 2 is read
  // from a shorter list.
  ASSERT_EQ(shaped["samples"].size(), 3u);
  EXPECT_EQ(shaped["samples"][2]["row"], 5);
  EXPECT_EQ(shaped["samples"][2]["C"], std::string(60, 'k'));
}

TEST_F(FileInfoTest, WordFiles) {
  ToolContext context = room_context(test::kHomeroom);
  std::string text;
  for (int i = 1; i <= 15; ++i) {
    // The newline goes before each paragraph except the first, so the text does not end in an
    // empty sixteenth one.
    if (i > 1) text += '\n';
    text += i == 2 ? std::string(250, 'w') : "문단 " + std::to_string(i);
  }
  auto bytes = office::build_simple_docx(text);
  ASSERT_TRUE(bytes);
  const std::string label =
      add_file(context, "열다섯 문단.docx", storage::MaterialKind::kDocx, text, *bytes);
  const json doc = info(context, {{"file", label}});
  EXPECT_EQ(doc["kind"], "doc");
  EXPECT_EQ(doc["editable"], true);
  EXPECT_EQ(doc["paragraphs"], 15);
  // The count covers all 15 paragraphs, but only the first twelve are quoted, each cut to 200
  // characters: the 250 letters of paragraph 2 come back as 200.
  ASSERT_EQ(doc["first"].size(), 12u);
  EXPECT_EQ(doc["first"][1], std::string(200, 'w'));
  EXPECT_EQ(doc["first"][11], "문단 12");
  EXPECT_EQ(context.steps.back(), "파일 살펴봄: 열다섯 문단.docx");

  const json fixture_doc = info(context, {{"file", label_of(test::kDoc)}});
  EXPECT_EQ(fixture_doc["paragraphs"], 3);
  EXPECT_NE(fixture_doc["first"][1].get<std::string>().find(*context.aliases->alias_of_student("S3")),
            std::string::npos);
}

TEST_F(FileInfoTest, ReadOnlyFilesAndRefusals) {
  ToolContext context = room_context(test::kHomeroom);
  // Eight materials: 자료10 is none of them, though 자료1 is.
  for (const json& arguments : {json{{"file", 3}}, json{{"file", "자료10"}}, json::object(),
                                json::array({"자료1"})}) {
    EXPECT_EQ(error_of(context, arguments), kNoSuchFile) << arguments.dump();
  }
  // Blanks around and inside a label are ignored, so this still finds the third material.
  EXPECT_EQ(info(context, {{"file", " 자료 3 "}})["kind"], "sheet");
  // The successful call above added a step. The list is emptied so that the check further down
  // covers only the read-only files, which are answered without a step.
  context.steps.clear();

  // The whole object is compared, so a read-only file must carry nothing beyond these three keys.
  // It is a normal answer with a reason, not an error.
  EXPECT_EQ(info(context, {{"file", label_of(test::kPdf)}}),
            json::parse(R"({"editable":false,"kind":"pdf","why":"PDF는 읽기만 해요."})"));
  // The kind must come out as hwp although the extension is in capitals, the material is stored as
  // kOther and the bytes are no real document.
  const std::string hwp = add_file(context, "안내.HWP", storage::MaterialKind::kOther, "안내",
                                   std::string("\xD0\xCF\x11\xE0 not really"));
  const json hwp_info = info(context, {{"file", hwp}});
  EXPECT_EQ(hwp_info["kind"], "hwp");
  EXPECT_EQ(hwp_info["why"],
            "한글 파일은 읽기만 해요. 고친 내용은 워드 파일로 새로 만들어 드릴 수 있어요.");
  EXPECT_EQ(info(context, {{"file", label_of(test::kTextOnly)}}),
            json({{"editable", false}, {"kind", "text"}, {"why", kNoOriginalVersion}}));
  EXPECT_TRUE(context.steps.empty());

  // An empty sheet is read as an empty grid.
  const json empty = info(context, {{"file", workbook(context, {})}});
  EXPECT_EQ(empty["header_row"], 1);
  EXPECT_EQ(empty["columns"], json::array());
  EXPECT_EQ(empty["samples"], json::array());
  const std::string prefixed = add_file(context, "특이.xlsx", storage::MaterialKind::kSheet,
                                        "특이", prefixed_workbook());
  EXPECT_EQ(error_of(context, {{"file", prefixed}}), kPrefixedSheet);


  // A material deleted during the turn answers the store's sentence.
  const std::string csv = label_of(test::kCsv);
  // Takes the digits after the label's prefix and subtracts one to get the index. Only the store's
  // copy is deleted; the material stays in context.materials, so the label still resolves and the
  // refusal differs from kNoSuchFile.
  ASSERT_TRUE(domain::material_delete_worker(
      *store_, context.materials[std::stoul(csv.substr(std::string("자료").size())) - 1]
                   .labelled.material.meta.id));
  EXPECT_EQ(error_of(context, {{"file", csv}}), "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");
}

TEST_F(FileInfoTest, RecordSectionsByFolderAndConversation) {
  const office::TextRows rows = {{"번호", "이름"}, {"1", "x"}};
  const json homeroom = json::parse(R"(["behavior","autonomy","career","club"])");
  const json subject = json::parse(R"(["subject_detail"])");

  ToolContext room = room_context(test::kHomeroom);
  auto bytes = office::build_simple_xlsx(rows);
  ASSERT_TRUE(bytes);
  // The folder belongs to the subject class while the conversation is in the homeroom. The folder
  // wins, so the subject's section is expected.
  const std::string in_subject =
      add_file(room, "수학.xlsx", storage::MaterialKind::kSheet, "표", *bytes,
               storage::FileFolder::of_class(test::kSubject), test::kSubject);
  EXPECT_EQ(info(room, {{"file", in_subject}})["record_sections"], subject);
  // A shared folder names no class, so the conversation decides: the homeroom here and for the
  // student opened without a class, the subject for the student opened within that class.
  const std::string shared = workbook(room, rows, storage::FileFolder::shared());
  EXPECT_EQ(info(room, {{"file", shared}})["record_sections"], homeroom);

  ToolContext student = student_context("S1");
  const std::string student_shared = workbook(student, rows, storage::FileFolder::shared());
  EXPECT_EQ(info(student, {{"file", student_shared}})["record_sections"], homeroom);
  ToolContext in_class = student_context("S1", test::kSubject);
  // add_file passes kHomeroom as class_id by default, yet the subject's section is expected, so
  // that argument does not settle the sections of a shared file.
  const std::string class_shared = workbook(in_class, rows, storage::FileFolder::shared());
  EXPECT_EQ(info(in_class, {{"file", class_shared}})["record_sections"], subject);

  ToolContext general = general_context();
  const std::string general_shared = workbook(general, rows, storage::FileFolder::shared());
  const json none = info(general, {{"file", general_shared}});
  // With neither a class folder nor a class conversation there are no sections to offer. The list
  // is empty rather than absent, and the grid is still read as usual.
  EXPECT_EQ(none["record_sections"], json::array());
  EXPECT_EQ(none["header_row"], 1);
  // In the same general conversation the fixture's sheet does get the homeroom sections, so they
  // come from the file itself.
  EXPECT_EQ(info(general, {{"file", label_of(test::kSheet)}})["record_sections"], homeroom);
}

}  // namespace
}  // namespace mireudam::chat::tools
