// edit_sheet through the executor on workbooks and CSV files added to the store at test time:
// filling record texts by name (former names, shared names with and without numbers, formula
// targets), the labels and counts, every action and its refusals, all-or-nothing saving with an
// injected write failure, a second edit in the same turn, and the "not personal" mark. Every
// saved version is read back by LibreOffice; every answer, log line and step is scanned for the
// roster's names.
#include "chat/tools/files/edit_sheet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/tools/files/edit_fixture.h"
#include "chat/tools/files/file_basics.h"
#include "chat/tools/tool_executor.h"
#include "office/table/opened_table.h"
#include "office/xlsx/xlsx_writers.h"
#include "storage/record_files.h"

namespace mireudam::chat::tools {
namespace {

using nlohmann::json;
using Op = platform::FaultInjectingFileSystem::Operation;

// The Korean title of the behavior section, which the tests expect both as the header of a new
// column and at the start of the version label.
constexpr const char* kBehavior = "행동특성 및 종합의견";

// Counts syllables, not bytes: each one takes three bytes in UTF-8, so a label cut by bytes would
// give a different length.
std::string syllables(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "가";
  return out;
}

class EditSheetTest : public test::FileEditFixture {
 protected:
  // Runs edit_sheet, expects success and returns the parsed answer. Top-level arguments besides
  // file and actions, such as label or header_row, go in `more`.
  json edit(ToolContext& context, const std::string& label, json actions, json more = {}) {
    json args = {{"file", label}, {"actions", std::move(actions)}};
    // The default `more` is JSON null, not an empty object, and update would throw on it.
    if (more.is_object()) args.update(more);
    return answer(context, "edit_sheet", args);
  }
  // The counterpart of edit for calls that must fail; returns the sentence of the refusal.
  std::string refused(ToolContext& context, const std::string& label, json actions,
                      json more = {}) {
    json args = {{"file", label}, {"actions", std::move(actions)}};
    if (more.is_object()) args.update(more);
    return error_of(context, "edit_sheet", args);
  }
  // The newest version of the file opened as a table.
  office::OpenedTable newest(const ToolContext& context, const std::string& label) {
    // Reads the record from the store each time, so a version saved by the edit just before is the
    // one opened.
    const storage::Material material = material_of(context, label);
    const std::string bytes = version_bytes(material.meta.id, material.versions.back().n);
    auto table = material.versions.back().ext == "csv"
                     ? office::OpenedTable::open_csv(bytes)
                     : office::OpenedTable::open_workbook(bytes, "");
    EXPECT_TRUE(table) << (table ? "" : table.error());
    return std::move(*table);
  }
  // Records every text the tools' answers are masked with; the list lives as long as the test.
  std::vector<std::string>& record_masking(ToolContext& context) {
    // Wraps the normal masking and passes its results through unchanged, so the tools behave as
    // before. Only texts given to mask_for_chat are recorded; those for mask_with_aliases are not.
    class Recording final : public ToolMasking {
     public:
      Recording(deid::AliasTable& table, std::vector<std::string>& seen)
          : inner_(table), seen_(seen) {}
      Result<deid::ChatMaskedText, deid::MaskError> mask_for_chat(
          const std::string& text) override {
        seen_.push_back(text);
        return inner_.mask_for_chat(text);
      }
      Result<deid::ChatMaskedText, deid::MaskError> mask_with_aliases(
          const std::string& text) override {
        return inner_.mask_with_aliases(text);
      }

     private:
      AliasTableMasking inner_;
      std::vector<std::string>& seen_;
    };
    // Each call gets its own list, so several contexts in one test do not mix their records.
    masked_.emplace_back();
    // Replaces the turn's masking, so it has to be called before the edit whose answer is to be
    // recorded.
    context.masking = std::make_unique<Recording>(*context.aliases, masked_.back());
    return masked_.back();
  }
  // A std::list because the recorders keep references to its elements; a vector would move them
  // when it grows.
  std::list<std::vector<std::string>> masked_;

  // A homeroom H3 of two students who share a name, numbers 3 and 7.
  void put_namesakes() {
    auto locked = store_->write();
    storage::RecordStoreState& s = locked.state();
    // Both students have the same name, so only the numbers 3 and 7 tell their rows apart.
    storage::test::put_roster(s, 2, 5, {{"S9", "김하늘", 3}, {"S10", "김하늘", 7}});
    storage::Class the_class = storage::test::make_class("H3", {"S9", "S10"});
    the_class.kind = storage::ClassKind::kHomeroom;
    the_class.name = "2학년 5반";
    the_class.school_year = 2026;
    the_class.grade = 2;
    the_class.ban = 5;
    ASSERT_TRUE(storage::persist_class_record(s, the_class));
  }
};

// The sheet has a title above its header, one former name (김도현 for S1) and one name that is not on
// the roster. This checks that the header is found in row 2 and that every data row ends up
// filled, listed as not found, or without a text.
TEST_F(EditSheetTest, FillsEachStudentsRecordIntoANewColumnAndTellsTheAiOnlyCounts) {
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"S1", "과학 탐구에서 실험 설계를 이끌며 끈기를 보임."},
      {"S2", "학급 도서 정리를 맡아 성실하게 해냄."},
      {"S4", "토론에서 상대 의견을 정리해 합의를 이끔."}};
  for (const auto& [id, text] : texts) put_draft(id, "behavior", text);
  // A draft of nothing but white space counts as no text, so S5 is expected in no_text together
  // with S3, who has no draft at all.
  put_draft("S5", "behavior", " \n ");
  ToolContext context = room_context(test::kHomeroom);
  const office::TextRows rows = {
      {"2학년 3반 명렬표"},  {"번호", "성명", "비고"}, {"1", "김도현", "전학 전 이름"},
      {"2", "박서연", "나"}, {"3", "이서연", ""},      {"4", "최하람", "라"},
      {"5", "정우진", "마"}, {"9", "없는학생", "바"}};
  const std::string label = add_workbook(context, rows);
  const storage::Material before = material_of(context, label);
  const std::string original = version_bytes(before.meta.id, 1);

  // Uses call and not edit because the raw answer text is searched below.
  const ai::ToolOutcome outcome =
      call(context, "edit_sheet",
           {{"file", label}, {"actions", {{{"do", "fill_record"}, {"section", "behavior"}}}}});
  ASSERT_FALSE(outcome.is_error) << outcome.text;
  const json answer = json::parse(outcome.text);
  EXPECT_EQ(answer["changed"], true);
  EXPECT_EQ(answer["filled"], 3);
  // Filled records are counted in "filled" alone; cells_changed stays 0 for them.
  EXPECT_EQ(answer["cells_changed"], 0);
  EXPECT_EQ(answer["label"], std::string(kBehavior) + " 채움");
  // Row numbers are those of the sheet, counted from 1 with title and header: 없는학생 stands in row
  // 8.
  EXPECT_EQ(answer["not_found_rows"], json::array({8}));
  // Students without a text are named to the AI by their aliases.
  EXPECT_EQ(answer["no_text"], json::array({*context.aliases->alias_of_student("S3"),
                                            *context.aliases->alias_of_student("S5")}));
  EXPECT_EQ(answer["version"], 2);
  // The record texts go into the file only; neither the answer nor the log line may repeat them.
  for (const auto& [id, text] : texts) {
    EXPECT_EQ(outcome.text.find(text), std::string::npos) << text;
    EXPECT_EQ(context.tool_log.back().find(text), std::string::npos) << text;
  }
  EXPECT_EQ(context.steps.back(), "파일 고침: 명렬표.xlsx · 행동특성 및 종합의견 채움");
  EXPECT_EQ(context.files, std::vector<std::string>{before.meta.id});

  const storage::Material after = material_of(context, label);
  ASSERT_EQ(after.versions.size(), 2u);
  EXPECT_EQ(after.versions.back().label, "행동특성 및 종합의견 채움");
  // An edit adds a version and leaves the bytes of version 1 untouched.
  EXPECT_EQ(version_bytes(after.meta.id, 1), original);
  auto read = libreoffice_rows("v2.xlsx", version_bytes(after.meta.id, 2));
  // The skip comes after the checks on the store, so those run on machines without LibreOffice
  // too.
  if (!read) GTEST_SKIP() << "soffice is not installed";
  ASSERT_EQ(read->size(), rows.size());
  EXPECT_EQ((*read)[0][0], "2학년 3반 명렬표");
  EXPECT_EQ((*read)[1], (std::vector<std::string>{"번호", "성명", "비고", kBehavior}));
  // The expected fourth column for sheet rows 3 to 8: S1, S2, nothing for S3, S4, nothing for S5
  // and nothing for the unknown name.
  const std::vector<std::string> filled = {
      texts[0].second, texts[1].second, "", texts[2].second, "", ""};
  for (std::size_t i = 0; i < filled.size(); ++i) {
    SCOPED_TRACE(i);
    // Index i + 2 steps over the title and the header: i = 0 is sheet row 3.
    const std::vector<std::string>& row = (*read)[i + 2];
    ASSERT_GE(row.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 3), rows[i + 2]);
    // A row whose last cell is empty may come back with three cells, so a missing fourth one
    // counts as empty.
    EXPECT_EQ(row.size() > 3 ? row[3] : "", filled[i]);
  }
}

// Three files show when a row is left alone: a shared name without a number column, a shared name
// with an unusable number, and a target cell that holds a formula. Each such row is reported in
// not_found_rows.
TEST_F(EditSheetTest, NamesakesNeedANumberAndFormulaTargetsStayAsTheyAre) {
  put_namesakes();
  put_draft("S9", "behavior", "셋째 번호의 글");
  put_draft("S10", "behavior", "일곱째 번호의 글");
  ToolContext room = room_context("H3");
  const auto h3 = storage::FileFolder::of_class("H3");
  const json fill = {{{"do", "fill_record"}, {"section", "behavior"}}};

  const std::string plain = add_file(room, "동명.csv", storage::MaterialKind::kSheet, "동명",
                                     "이름,비고\n김하늘,a\n김하늘,b\n", h3);
  // Without numbers both rows could be either student, so neither is filled and no version is
  // stored.
  const json unnumbered = edit(room, plain, fill);
  EXPECT_EQ(unnumbered["changed"], false);
  EXPECT_EQ(unnumbered["not_found_rows"], json::array({2, 3}));
  EXPECT_EQ(unnumbered["note"], "바뀐 칸이 없어 고친 파일을 만들지 않았습니다.");
  EXPECT_EQ(material_of(room, plain).versions.size(), 1u);

  // "+7" reads as number 7 and picks S10; "x" is no number, so row 3 stays ambiguous.
  const std::string numbered = add_file(room, "번호.csv", storage::MaterialKind::kSheet, "번호",
                                        "번호,이름\n+7,김하늘\nx,김하늘\n", h3);
  const json by_number = edit(room, numbered, fill);
  EXPECT_EQ(by_number["filled"], 1);
  EXPECT_EQ(by_number["not_found_rows"], json::array({3}));
  const office::OpenedTable table = newest(room, numbered);
  // The file had two columns, so the new one is column 3.
  EXPECT_EQ(table.cell_text(2, 3), "일곱째 번호의 글");
  EXPECT_EQ(table.cell_text(3, 3), "");

  put_draft("S1", "behavior", "첫 학생의 글");
  put_draft("S4", "behavior", "넷째 학생의 글");
  ToolContext context = room_context(test::kHomeroom);
  // C2 holds a formula in the row of S1, while C3 in the row of S4 is empty. Only C3 may be
  // filled.
  const std::string formulas =
      add_file(context, "수식.xlsx", storage::MaterialKind::kSheet, "수식",
               test::workbook_with_formulas(
                   {{"번호", "성명", "의견"}, {"1", "김도윤", "5"}, {"4", "최하람", ""}}, {"C2"}));
  const json skipped = edit(context, formulas,
                            {{{"do", "fill_record"}, {"section", "behavior"}, {"column", "의견"}}});
  EXPECT_EQ(skipped["filled"], 1);
  // S1 has a text and is found by name, yet row 2 is listed because its target could not be
  // written.
  EXPECT_EQ(skipped["not_found_rows"], json::array({2}));
  const office::OpenedTable kept = newest(context, formulas);
  EXPECT_EQ(kept.cell_text(3, 3), "넷째 학생의 글");
  // The flag is still set on C2, the cell that was given a formula above.
  EXPECT_TRUE(kept.cell_flag(2, 3));
}

// Checks how the version label is chosen and what counts as a changed cell, then what an edit
// without effect leaves behind.
TEST_F(EditSheetTest, LabelsAndCounts) {
  put_draft("S2", "behavior", "둘째 학생의 행동 글");
  put_draft("S5", "autonomy", "다섯째 학생의 자율 글");
  json many = json::array();
  // Rows 2 to 22 make 21 actions, one more than a call carries out.
  for (int row = 2; row <= 22; ++row) {
    many.push_back({{"do", "set"}, {"cell", "D" + std::to_string(row)}, {"value", "x"}});
  }
  struct Case {
    const char* name;
    json actions;
    json label;
    std::string expected_label;
    int cells_changed;
  } const kCases[] = {
      {"only fill_record",
       {{{"do", "fill_record"}, {"section", "behavior"}},
        {{"do", "fill_record"}, {"section", "autonomy"}}},
       "무시되는 이름",
       "행동특성 및 종합의견 채움",
       0},
      {"sort then set",
       {{{"do", "sort"}, {"column", "번호"}, {"desc", true}},
        {{"do", "set"}, {"cell", "C2"}, {"value", "1"}}},
       "번호순 정렬",
       "번호순 정렬",
       2},
      {"sort sets the fallback",
       {{{"do", "sort"}, {"column", "번호"}}, {{"do", "fill_record"}, {"section", "behavior"}}},
       nullptr,
       "정렬",
       1},
      {"set and add_column",
       {{{"do", "set"}, {"cell", "C2"}, {"value", "3"}},
        {{"do", "add_column"}, {"header", "메모"}}},
       nullptr,
       "고침",
       2},
      {"a long label",
       {{{"do", "set"}, {"cell", "C3"}, {"value", "4"}}},
       syllables(40),
       syllables(30),
       1},
      {"21 actions run 20", many, nullptr, "고침", 20},
  };
  // The cases share one store, so each adds another version to the same CSV file; only the context
  // is new.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ToolContext context = room_context(test::kHomeroom);
    const std::string label = label_of(test::kCsv);
    json more = json::object();
    // A null label leaves the argument out of the call altogether.
    if (!c.label.is_null()) more["label"] = c.label;
    const json answer = edit(context, label, c.actions, more);
    EXPECT_EQ(answer["changed"], true);
    EXPECT_EQ(answer["label"], c.expected_label);
    EXPECT_EQ(answer["cells_changed"], c.cells_changed);
    EXPECT_EQ(material_of(context, label).versions.back().label, c.expected_label);
  }
  // The 21st action never ran.
  ToolContext context = room_context(test::kHomeroom);
  // D22 is the target of the 21st action, and D is column 4.
  EXPECT_EQ(newest(context, label_of(test::kCsv)).cell_text(22, 4), "");

  // Nothing changed: no version, no step, no file. A fill whose only effect would be its new
  // header column changes nothing either.
  const std::string idle = add_csv(context, "번호,이름\n1,가\n");
  // Comparing the whole object also shows that an unchanged answer carries no version, label or
  // count.
  EXPECT_EQ(edit(context, idle, {{{"do", "mark_blanks"}, {"column", "번호"}}}),
            json::parse(R"({"changed":false,"no_text":[],"not_found_rows":[],
                "note":"바뀐 칸이 없어 고친 파일을 만들지 않았습니다."})"));
  // 가 is not on the roster, so no row can be filled. The column 새 열 does not exist either, and
  // adding its header alone must not produce a version.
  const json header_only =
      edit(context, idle, {{{"do", "fill_record"}, {"section", "career"}, {"column", "새 열"}}});
  EXPECT_EQ(header_only["changed"], false);
  EXPECT_EQ(header_only["not_found_rows"], json::array({2}));
  EXPECT_EQ(material_of(context, idle).versions.size(), 1u);
  // The context was made after the loop, so the empty lists speak for these two idle edits alone.
  EXPECT_TRUE(context.steps.empty());
  EXPECT_TRUE(context.files.empty());
}

// Letters are tried before headers, and headers are compared without white space. The table has
// six columns, with a header "b" in the third and "ABCD" in the fifth to make the two readings
// clash.
TEST_F(EditSheetTest, FindsColumnsByLettersOrByHeader) {
  auto table = office::OpenedTable::open_csv("이름,점수,b,학생명,ABCD,담임 의견\n가,1,2,3,4,5\n");
  ASSERT_TRUE(table);
  struct Case {
    const char* text;
    std::optional<std::uint32_t> column;
  } const kCases[] = {
      {"b", 2},
      {" B ", 2},
      {"학 생 명", 4},
      {"ABCD", 5},
      {"abcd", std::nullopt},
      {"zz", 702},
      {"ZZZ", 18278},
      {"담임의견", 6},
      {"", std::nullopt},
      {"C3", std::nullopt},
      {"없는 열", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_column(*table, 1, c.text), c.column);
  }
  // Besides plain spaces, the tab and the wide space U+3000 are dropped.
  EXPECT_EQ(normalize_header(" 학\t생\u3000명 "), "학생명");
  // The new header goes after the sixth column. It is trimmed at the ends only; the space inside
  // stays.
  EXPECT_EQ(append_header_column(*table, 1, "  새 열 "), 7u);
  EXPECT_EQ(table->cell_text(1, 7), "새 열");
}

// In a workbook a value that reads as a number is stored as one, but a leading zero that would be
// lost keeps it a text. A CSV file keeps the value as it was typed.
TEST_F(EditSheetTest, SetWritesNumbersAndTextsAsTheFileKeepsThem) {
  ToolContext context = room_context(test::kHomeroom);
  const std::string workbook =
      add_workbook(context, {{"번호", "이름", "값"}, {"1", "김도윤", "0"}, {"2", "최하람", "0"}});
  // The cell names also vary: dollar signs, lower case and outer spaces are all accepted.
  edit(context, workbook,
       {{{"do", "set"}, {"cell", "C2"}, {"value", "007"}},
        {{"do", "set"}, {"cell", "$C$3"}, {"value", " 1,234 "}},
        {{"do", "set"}, {"cell", " d2 "}, {"value", "0.5"}},
        {{"do", "set"}, {"cell", "D3"}, {"value", "0"}}});
  const storage::Material material = material_of(context, workbook);
  const std::string bytes = version_bytes(material.meta.id, 2);
  // 007 as a number would turn into 7, so it is written as an inline string.
  EXPECT_NE(test::cell_xml(bytes, "C2").find("t=\"inlineStr\""), std::string::npos);
  EXPECT_NE(test::cell_xml(bytes, "C2").find(">007<"), std::string::npos);
  // The outer spaces and the thousands comma are gone in the stored number.
  EXPECT_NE(test::cell_xml(bytes, "C3").find("<v>1234</v>"), std::string::npos);
  EXPECT_NE(test::cell_xml(bytes, "D2").find("<v>0.5</v>"), std::string::npos);
  EXPECT_NE(test::cell_xml(bytes, "D3").find("<v>0</v>"), std::string::npos);
  // An if and not a skip, because the CSV checks below do not need LibreOffice.
  if (auto read = libreoffice_rows("set.xlsx", bytes)) {
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[1], (std::vector<std::string>{"1", "김도윤", "007", "0.5"}));
    EXPECT_EQ((*read)[2], (std::vector<std::string>{"2", "최하람", "1234", "0"}));
  }

  const std::string csv = label_of(test::kCsv);
  edit(context, csv, {{{"do", "set"}, {"cell", "C2"}, {"value", "1,234"}}});
  // The comma is part of the cell text and must not split it into two columns when the file is
  // written and read again.
  EXPECT_EQ(newest(context, csv).cell_text(2, 3), "1,234");

  // In turn: row zero, digits before letters, four letters, nothing, no row, a trailing letter and
  // a minus sign.
  for (const char* bad : {"B0", "3B", "ABCD3", "", "B", "B3C", "B-3"}) {
    EXPECT_EQ(refused(context, csv, {{{"do", "set"}, {"cell", bad}, {"value", "1"}}}),
              "cell은 B3 같은 칸 이름이어야 해요.")
        << bad;
  }
}

// Numbers are compared by value and come before texts, equal keys keep their order, and blank keys
// stay last in both directions.
TEST_F(EditSheetTest, SortsDataRowsBelowTheHeader) {
  ToolContext context = room_context(test::kHomeroom);
  const std::string csv = add_csv(context, "키,순\n10,a\n9,b\n ,c\n가,d\n9,e\n");
  struct Case {
    bool desc;
    // Upwards: 9 (b), 9 (e), 10 (a), 가 (d), blank (c). As texts, 10 would come before 9.
    // Downwards, 가 and 10 lead, the two nines still stand as b, e, and the blank key is last
    // again.
    std::vector<std::string> order;
  } const kCases[] = {{false, {"b", "e", "a", "d", "c"}}, {true, {"d", "a", "b", "e", "c"}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.desc);
    // The second case sorts the version the first one left; b stands before e there too, so the
    // tie is still a fair check.
    const json answer = edit(context, csv, {{{"do", "sort"}, {"column", "키"}, {"desc", c.desc}}});
    EXPECT_EQ(answer["label"], "정렬");
    const office::OpenedTable table = newest(context, csv);
    EXPECT_EQ(table.cell_text(1, 1), "키");
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      // Row i + 2 because the header keeps row 1; column 2 holds the letter that identifies each
      // row.
      EXPECT_EQ(table.cell_text(static_cast<std::uint32_t>(i + 2), 2), c.order[i]) << i;
    }
  }
  // Only the JSON true sorts downwards.
  edit(context, csv, {{{"do", "sort"}, {"column", "A"}, {"desc", "true"}}});
  EXPECT_EQ(newest(context, csv).cell_text(2, 2), "b");

  const std::string one = add_csv(context, "키\n1\n");
  // A single data row has nothing to move, so the sort changes nothing.
  EXPECT_EQ(edit(context, one, {{{"do", "sort"}, {"column", "키"}}})["changed"], false);
  EXPECT_EQ(refused(context, one, {{{"do", "sort"}, {"column", "없음"}}}),
            "정렬할 열을 찾지 못했어요.");

  // The merge spans both data rows, A2 and A3, so moving rows would tear it apart.
  auto merged =
      office::build_styled_xlsx("명단", {"키", "값"}, {{"#2", "a"}, {"#1", "b"}}, {"A2:A3"}, "0");
  ASSERT_TRUE(merged) << merged.error();
  const std::string label =
      add_file(context, "합친 칸.xlsx", storage::MaterialKind::kSheet, "합친 칸", *merged);
  EXPECT_EQ(refused(context, label, {{{"do", "sort"}, {"column", "키"}}}),
            "합친 칸이 있는 표는 정렬하지 않아요.");
  EXPECT_EQ(material_of(context, label).versions.size(), 1u);
}

// Covers the two actions that write into cells by looking at another cell or row, and what each
// does with empty cells and missing columns.
TEST_F(EditSheetTest, MarksBlanksAndCountsBytes) {
  ToolContext context = room_context(test::kHomeroom);
  const std::string workbook =
      add_file(context, "빈칸.xlsx", storage::MaterialKind::kSheet, "빈칸",
               test::workbook_with_formulas(
                   {{"이름", "점수"}, {"가", ""}, {"", ""}, {"나", "5"}, {"다", ""}}, {"B4"}));
  // Only B2 and B5 are marked. Row 3 is empty throughout and is passed over, and B4 shows no text
  // but holds a formula.
  const json marked = edit(context, workbook, {{{"do", "mark_blanks"}, {"column", "점수"}}});
  EXPECT_EQ(marked["cells_changed"], 2);
  EXPECT_EQ(marked["label"], "빈칸 표시");
  const office::OpenedTable table = newest(context, workbook);
  EXPECT_EQ(table.cell_text(2, 2), "확인 필요");
  EXPECT_EQ(table.cell_text(3, 2), "");
  EXPECT_TRUE(table.cell_flag(4, 2));
  EXPECT_EQ(table.cell_text(5, 2), "확인 필요");
  // A3 is the only blank cell in column A, but its row is still empty, so it stays blank.
  edit(context, workbook, {{{"do", "mark_blanks"}, {"column", "A"}, {"text", "이름 없음"}}});
  EXPECT_EQ(newest(context, workbook).cell_text(3, 1), "");
  EXPECT_EQ(refused(context, workbook, {{{"do", "mark_blanks"}, {"column", "없음"}}}),
            "열을 찾지 못했어요.");

  const std::string csv = add_csv(context, "글,비고\n가나 a,x\n,y\n");
  // The text of row 3 is empty; it gets no count and is not counted as changed.
  const json counted = edit(context, csv, {{{"do", "byte_count"}, {"column", "글"}}});
  EXPECT_EQ(counted["cells_changed"], 1);
  EXPECT_EQ(counted["label"], "바이트 수");
  const office::OpenedTable bytes = newest(context, csv);
  EXPECT_EQ(bytes.cell_text(1, 3), "글 바이트");
  // Counted in UTF-8: 가 and 나 take three bytes each, the space and the a one each, together 8.
  EXPECT_EQ(bytes.cell_text(2, 3), "8");
  EXPECT_EQ(bytes.cell_text(3, 3), "");
  // A second count appends another column instead of reusing the first one; its own header is
  // trimmed.
  edit(context, csv, {{{"do", "byte_count"}, {"column", "A"}, {"header", " 길이 "}}});
  EXPECT_EQ(newest(context, csv).cell_text(1, 4), "길이");
  EXPECT_EQ(refused(context, csv, {{{"do", "byte_count"}, {"column", "없음"}}}),
            "바이트를 셀 열을 찾지 못했어요.");
  EXPECT_EQ(refused(context, csv, {{{"do", "add_column"}, {"header", "  "}}}),
            "header가 비었습니다.");
}

// The target may be a column letter, an existing header or a new header. Each case adds its own
// file, so none sees another's columns.
TEST_F(EditSheetTest, FillRecordTargetColumns) {
  put_draft("S1", "behavior", "첫 학생의 글");
  struct Case {
    const char* column;
    std::uint32_t target;
    std::string header;
  } const kCases[] = {
      {"D", 4, ""}, {"C3", 3, kBehavior}, {"담임 의견", 3, "담임 의견"}, {"이름", 2, "이름"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.column);
    ToolContext context = room_context(test::kHomeroom);
    const std::string csv = add_csv(context, "번호,이름\n1,김도윤\n");
    // In the last case names and target share column B: the name has to be read before the text
    // replaces it.
    edit(context, csv,
         {{{"do", "fill_record"},
           {"section", "behavior"},
           {"column", c.column},
           {"name_column", "B"}}});
    const office::OpenedTable table = newest(context, csv);
    EXPECT_EQ(table.cell_text(1, c.target), c.header);
    EXPECT_EQ(table.cell_text(2, c.target), "첫 학생의 글");
  }
}

// Each refusal must give its exact sentence, leave the stored files alone and, through error_of,
// add no step and list no file.
TEST_F(EditSheetTest, RefusalsStoreNothing) {
  ToolContext context = room_context(test::kHomeroom);
  const std::string csv = label_of(test::kCsv);
  struct Case {
    const char* name;
    json arguments;
    std::string sentence;
  } const kCases[] = {
      {"no file",
       {{"file", "자료99"}, {"actions", {{{"do", "sort"}}}}},
       "그런 파일이 없습니다. [반 자료 목록]의 자료1 같은 번호를 쓰세요."},
      {"no actions", {{"file", csv}}, "actions가 비었습니다."},
      {"empty actions", {{"file", csv}, {"actions", json::array()}}, "actions가 비었습니다."},
      {"actions object", {{"file", csv}, {"actions", {{"do", "sort"}}}}, "actions가 비었습니다."},
      {"unknown do",
       {{"file", csv}, {"actions", {{{"do", "delete_everything_in_this_sheet"}}}}},
       "do는 fill_record·set·add_column·sort·mark_blanks·byte_count 중 "
       "하나입니다(delete_everything_in)."},
      {"missing do",
       {{"file", csv}, {"actions", {{{"column", "A"}}}}},
       "do는 fill_record·set·add_column·sort·mark_blanks·byte_count 중 하나입니다()."},
      {"action no object",
       {{"file", csv}, {"actions", {"sort"}}},
       "do는 fill_record·set·add_column·sort·mark_blanks·byte_count 중 하나입니다()."},
      {"section 1",
       {{"file", csv}, {"actions", {{{"do", "fill_record"}, {"section", 1}}}}},
       "section은 behavior·autonomy·career·club 중 하나입니다."},
      {"subject section",
       {{"file", csv}, {"actions", {{{"do", "fill_record"}, {"section", "subject_detail"}}}}},
       "section은 behavior·autonomy·career·club 중 하나입니다."},
      {"word file",
       {{"file", label_of(test::kDoc)}, {"actions", {{{"do", "sort"}}}}},
       "워드 파일이에요. edit_doc을 쓰세요."},
      {"pdf",
       {{"file", label_of(test::kPdf)}, {"actions", {{{"do", "sort"}}}}},
       "PDF는 읽기만 해요."},
  };
  // Taken once before the loop and compared once after it, so a file written by any of the cases
  // would show.
  const auto files = material_files();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string sentence = error_of(context, "edit_sheet", c.arguments);
    EXPECT_EQ(sentence, c.sentence);
  }
  EXPECT_EQ(material_files(), files);

  // Without a name header the fill finds no name column.
  const std::string unnamed = add_csv(context, "번호,시간\n1,2\n");
  EXPECT_EQ(refused(context, unnamed, {{{"do", "fill_record"}, {"section", "behavior"}}}),
            "이름 열을 찾지 못했어요. name_column에 이름이 있는 열을 적어 주세요.");
  // A general conversation on a shared file has no students to fill.
  ToolContext general = general_context();
  // The file has a name column, so the refusal can only come from the conversation having no
  // class.
  const std::string shared = add_file(general, "공용.csv", storage::MaterialKind::kSheet, "공용",
                                      "이름\n가\n", storage::FileFolder::shared());
  EXPECT_EQ(refused(general, shared, {{{"do", "fill_record"}, {"section", "behavior"}}}),
            std::string(kFillNeedsClass));
}

// A call with several actions saves all of them or none, whether an action is refused halfway or
// the store fails at the end.
TEST_F(EditSheetTest, AllOrNothing) {
  ToolContext context = room_context(test::kHomeroom);
  const std::string label =
      add_file(context, "합계.xlsx", storage::MaterialKind::kSheet, "합계",
               test::workbook_with_formulas(
                   {{"제목"}, {"합계", "3"}, {"번호", "이름"}, {"2", "가"}, {"1", "나"}}, {"B2"}));
  const auto files = material_files();
  // The sort is accepted and the set is refused, so the sorted rows must be dropped as well. The
  // sentence repeats the cell name as it was typed.
  EXPECT_EQ(refused(context, label,
                    {{{"do", "sort"}, {"column", "번호"}}, {{"do", "set"}, {"cell", "b2"}}},
                    {{"header_row", 3}}),
            "b2은 수식이라 바꾸지 않았어요.");
  EXPECT_EQ(material_files(), files);
  EXPECT_EQ(material_of(context, label).versions.size(), 1u);

  // The store cannot write the version: its sentence, and everything stays as it was.
  const std::string csv = label_of(test::kCsv);
  std::size_t index = 0;
  while (context.materials[index].labelled.label != csv) ++index;
  // A copy, so that it still shows the state before the edit when compared below.
  const ToolMaterial cached = context.materials[index];
  // Every write fails until clear is called; the edit itself is valid, so only saving can go
  // wrong.
  files_.inject_failure(Op::kWrite, ENOSPC, platform::FaultInjectingFileSystem::kEveryTime);
  const std::string sentence =
      refused(context, csv, {{{"do", "sort"}, {"column", "번호"}, {"desc", true}}});
  files_.clear();
  // Only checked for being present, since the wording comes from the store and not from this tool.
  EXPECT_FALSE(sentence.empty());
  EXPECT_EQ(material_files(), files);
  EXPECT_EQ(material_of(context, csv).versions.size(), 1u);
  // The turn's own entry must not run ahead of the store, or later calls would work on a version
  // that was never saved.
  EXPECT_EQ(context.materials[index].labelled.material, cached.labelled.material);
  EXPECT_EQ(context.materials[index].labelled.text, cached.labelled.text);
}

// Chains fill, sort and read in one turn. The sort names a column that exists only since the fill,
// so it can succeed only on version 2.
TEST_F(EditSheetTest, ASecondEditOfTheTurnWorksOnTheNewVersion) {
  put_draft("S1", "behavior", "다툼을 중재함");
  put_draft("S4", "behavior", "가을 소풍에서 앞장섬");
  put_draft("S2", "behavior", "나눔 장터를 꾸림");
  ToolContext context = room_context(test::kHomeroom);
  const std::string label =
      add_workbook(context, {{"번호", "성명"}, {"1", "김도윤"}, {"4", "최하람"}, {"2", "박서연"}});
  EXPECT_EQ(edit(context, label, {{{"do", "fill_record"}, {"section", "behavior"}}})["version"], 2);
  EXPECT_EQ(edit(context, label, {{{"do", "sort"}, {"column", kBehavior}}})["version"], 3);
  const office::OpenedTable table = newest(context, label);
  // The texts begin with 가, 나 and 다, which puts the students in the order 4, 2, 1, different from
  // the original 1, 4, 2.
  EXPECT_EQ(table.cell_text(2, 1), "4");
  EXPECT_EQ(table.cell_text(3, 1), "2");
  EXPECT_EQ(table.cell_text(4, 1), "1");
  // Both edits concern the same material, so its id is listed once.
  EXPECT_EQ(context.files.size(), 1u);
  EXPECT_EQ(context.steps.back(), "파일 고침: 명렬표.xlsx · 정렬");

  const ai::ToolOutcome read = call(context, "read_file", {{"file", label}});
  ASSERT_FALSE(read.is_error) << read.text;
  // The read must show the filled texts in sorted order, so the turn's cached text has to follow
  // the newest version.
  const std::size_t first = read.text.find("가을 소풍에서 앞장섬");
  ASSERT_NE(first, std::string::npos) << read.text;
  EXPECT_LT(first, read.text.find("나눔 장터를 꾸림"));
  EXPECT_LT(read.text.find("나눔 장터를 꾸림"), read.text.find("다툼을 중재함"));
}

// Three separate files marked as not personal: filling records and writing a student's name both
// set the mark, while an edit that brings in no name leaves it off.
TEST_F(EditSheetTest, NamesWrittenIntoANotPersonalFileMakeItPersonal) {
  put_draft("S2", "behavior", "둘째 학생의 행동 글");
  put_draft("S5", "behavior", "다섯째 학생의 행동 글");
  const std::string csv = "번호,이름\n2,박서연\n3,이서연\n5,정우진\n";
  {
    ToolContext context = room_context(test::kHomeroom);
    const std::string label = add_csv(context, csv, false);
    // Installed before the edit, so the list holds what this call sends to the masking.
    std::vector<std::string>& masked = record_masking(context);
    const json filled = edit(context, label, {{{"do", "fill_record"}, {"section", "behavior"}}});
    // S2 and S5 have drafts; 이서연 in the second data row has none.
    EXPECT_EQ(filled["filled"], 2);
    // This very answer went out masked.
    ASSERT_EQ(masked.size(), 1u);
    EXPECT_EQ(json::parse(masked[0]), filled);
    EXPECT_EQ(material_of(context, label).personal, true);
    // The turn's copy has to carry the new mark too, not just the stored record, because later
    // calls of the turn use it.
    EXPECT_EQ(context.materials.back().labelled.material.personal, true);
    const ai::ToolOutcome read = call(context, "read_file", {{"file", label}});
    EXPECT_NE(read.text.find("둘째 학생의 행동 글"), std::string::npos) << read.text;
  }
  {
    ToolContext context = room_context(test::kHomeroom);
    const std::string label = add_csv(context, csv, false);
    // Gets the form in which the AI sees the name from this context's own masking, so the edit can
    // turn it back.
    auto shown = context.masking->mask_for_chat("최하람");
    ASSERT_TRUE(shown);
    edit(context, label, {{{"do", "set"}, {"cell", "B2"}, {"value", shown->text + " 대신"}}});
    // The file receives the real name, although the call only contained the masked one.
    EXPECT_EQ(newest(context, label).cell_text(2, 2), "최하람 대신");
    EXPECT_EQ(material_of(context, label).personal, true);
  }
  {
    ToolContext context = room_context(test::kHomeroom);
    const std::string label = add_csv(context, csv, false);
    std::vector<std::string>& masked = record_masking(context);
    // Sorting moves names that were already in the file, and 비고 is no name, so nothing personal is
    // added.
    edit(context, label,
         {{{"do", "sort"}, {"column", "이름"}, {"desc", true}},
          {{"do", "set"}, {"cell", "C1"}, {"value", "비고"}}});
    EXPECT_EQ(material_of(context, label).personal, false);
    // Since the file stays not personal, its answer does not pass through mask_for_chat.
    EXPECT_TRUE(masked.empty());
  }
}

}  // namespace
}  // namespace mireudam::chat::tools
