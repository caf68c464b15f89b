// The NEIS sample workbooks: the five packages against one fixture table, what the NEIS reader
// makes of them, the two sample folders, and the failures that end the seed.
#include "trial/neis_samples.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "domain/material_workers.h"
#include "failing_create.h"
#include "office/neis/neis_kind.h"
#include "office/neis/neis_reader.h"
#include "office/xlsx/internal/workbook.h"
#include "office/xlsx/internal/worksheet.h"
#include "platform/sleeper.h"
#include "storage/record_store.h"
#include "storage/record_store_load.h"
#include "support/command_harness.h"
#include "support/env_guard.h"
#include "support/zip_contents.h"
#include "trial/seed_people.h"
#include "trial/trial_start.h"

namespace mireudam::trial {
namespace {

namespace fs = std::filesystem;

// Builds the sample workbooks from a seed held in memory and checks them in widening circles:
// first the raw package and its cells, then the NEIS reader's view, then the files on disk, and
// last a whole trial start with its marker and store. The expected values come from one table,
// whose order must match the order in which the builder returns its files, because the tests pair
// the two by index and treat some positions specially. The folder tests use a temporary directory
// and stop the writing at one workbook with a file system that reports a full disk.
storage::Student student(std::string_view name, std::uint32_t grade, std::uint32_t ban,
                         std::uint32_t no) {
  storage::Student out;
  out.name = std::string(name);
  out.grade = grade;
  out.ban = ban;
  out.no = no;
  return out;
}

// The school as the seed makes it, without a store.
TrialSeed table_seed() {
  TrialSeed seed;
  // Numbers run from 1 while the name table runs from 0, so number 20 takes kHomeroomNames[19].
  // All of them are in grade 2, class 2.
  for (std::uint32_t n = 1; n <= 20; ++n) seed.homeroom_students.push_back(student(kHomeroomNames[n - 1], 2, 2, n));
  for (const OtherStudent& row : kOtherStudents)
    seed.other_students.push_back(student(row.name, row.grade, row.ban, row.no));
  return seed;
}

// What one workbook must hold. It is filled by position in fixture(), so the order of the fields
// matters, and the header's length also serves as the number of columns.
struct Book {
  std::string file;
  std::string sheet;
  std::vector<std::string> header;
  std::vector<std::string> names;  // the 성명 column, in row order
  // The style index of every data cell, kept as text because it is compared with the cell's
  // attribute; header cells have "1" in each workbook.
  std::string style;
  std::size_t personal_column;     // 0-based
  // The personal number of the first data row without its "9999" front; each later row adds one.
  unsigned personal_base;
  // True when the header and each data row join columns 8 and 9 into one cell.
  bool merged;
  office::NeisKind kind;
};

// The second and the thirteenth name are equal on purpose of the check: a reader or writer that
// joined rows by name would lose one. Their personal numbers still differ, 9999000141 and
// 9999000152.
const std::vector<std::string> kSubjectNames{"강시율", "김나윤", "김태린", "문하람", "박태희",
                                             "송주아", "오세아", "이라희", "구하린", "권도연",
                                             "노은솔", "배서율", "김나윤", "성태윤", "양서하"};
// The order is that of the rows, and the lists of grades, classes and numbers at the end of the
// first test follow it.
const std::vector<std::string> kClubNames{"강시율", "송주아", "한지오", "노은솔",
                                          "염재하", "우채린", "전규민", "홍세린"};

// Sheet names are compared exactly, so the spaces at the end of two of them and the double space
// in the club's must stay.
std::vector<Book> fixture() {
  const std::vector<std::string> homeroom(kHomeroomNames.begin(), kHomeroomNames.end());
  return {
      {"과목별세부능력및특기사항_미적분\u2160(체험).xlsx", "과목별세부능력및특기사항",
       {"학년도", "학기", "학년", "학생개인번호", "과목", "과목코드", "반/번호", "성명",
        "학적변동_x000D_\r\n구분", "세부능력 및 특기사항", "영재·발명교육 기록사항"},
       kSubjectNames, "2", 3, 140, false, office::NeisKind::Subject},
      {"자율·자치활동_2학년 2반(체험).xlsx", "자율·자치활동관리 특기사항 ",
       {"영역 구분", "학년도", "학년", "반", "번호", "학생개인번호", "성명", "특기사항"},
       homeroom, "5", 5, 100, false, office::NeisKind::Autonomy},
      {"진로활동_2학년 2반(체험).xlsx", "진로활동관리 특기사항 ",
       {"영역 구분", "학년도", "학년", "반", "번호", "학생개인번호", "성명", "특기사항", "희망분야"},
       homeroom, "5", 5, 100, false, office::NeisKind::Career},
      {"행동특성및종합의견_2학년 2반(체험).xlsx", "행동특성및종합의견",
       {"영역 구분", "학년도", "학년", "반", "번호", "학생개인번호", "성명", "행동특성 및 종합의견",
        ""},
       homeroom, "5", 5, 100, true, office::NeisKind::Behavior},
      {"동아리활동_수학탐구부(체험).xlsx", "수학탐구부  _특기사항",
       {"영역 구분", "학년도", "학년", "학과", "반", "번호", "동아리활동_x000D_\r\n부서명",
        "학생개인번호", "성명", "특기사항"},
       kClubNames, "4", 7, 170, false, office::NeisKind::Club},
  };
}

// The text of each cell of a row, by column from 1; "" for a missing cell.
std::vector<std::string> row_texts(const office::SheetRow& row, std::size_t columns) {
  std::vector<std::string> texts(columns);
  for (const office::SheetCell& cell : row.cells) {
    // Cells carry their own column number, so a gap in the row leaves "" in its place instead of
    // shifting the later texts. The range check keeps column 0 and columns past the header from
    // indexing outside the vector.
    if (cell.col >= 1 && cell.col <= columns) texts[cell.col - 1] = cell.text;
  }
  return texts;
}

// Tells a number from a text by the cell's raw XML: in a worksheet a cell without a t attribute
// holds a number, while a shared string is marked t="s". The column counts from 1, unlike the
// indexes into row_texts(), and a missing cell gives false.
bool is_number_cell(const office::SheetRow& row, std::uint32_t col) {
  for (const office::SheetCell& cell : row.cells) {
    if (cell.col == col) return cell.xml.find(" t=\"") == std::string::npos;
  }
  return false;
}

TEST(NeisSamplesTest, TheFiveWorkbooksHoldTheFixtureTable) {
  auto built = build_neis_samples(table_seed());
  ASSERT_TRUE(built) << built.error();
  const std::vector<Book> books = fixture();
  // Must stop the test on a mismatch, since the loop below indexes both lists with the same b.
  ASSERT_EQ(built->size(), books.size());
  for (std::size_t b = 0; b < books.size(); ++b) {
    const Book& book = books[b];
    const SeedFile& file = (*built)[b];
    SCOPED_TRACE(book.file);
    EXPECT_EQ(file.name, book.file);
    auto entries = testing::read_zip_bytes(file.bytes);
    ASSERT_TRUE(entries);
    std::map<std::string, std::string> parts;
    for (const auto& entry : *entries) parts[entry.name] = entry.content;
    // Checked before the parts are used, because operator[] on the map would quietly add an empty
    // text for a missing part.
    ASSERT_TRUE(parts.count("xl/sharedStrings.xml") && parts.count("xl/styles.xml"));
    // The break stays as NEIS writes it: the literal escape, then a raw CR LF.
    for (const std::string& header : book.header) {
      if (header.find("_x000D_") == std::string::npos) continue;
      EXPECT_NE(parts["xl/sharedStrings.xml"].find("<t>" + header + "</t>"), std::string::npos);
    }

    auto workbook = office::read_xlsx(file.bytes);
    ASSERT_TRUE(workbook) << workbook.error();
    ASSERT_EQ(workbook->sheets.size(), 1u);
    EXPECT_EQ(workbook->sheets[0].name, book.sheet);
    auto sheet = office::sheet_at(*workbook, 0);
    ASSERT_TRUE(sheet) << sheet.error();
    // One header row and one row for each name; this also makes rows[r + 1] valid in the loop
    // below.
    ASSERT_EQ(sheet->rows.size(), book.names.size() + 1);
    const std::size_t columns = book.header.size();
    EXPECT_EQ(row_texts(sheet->rows[0], columns), book.header);
    for (const auto& cell : sheet->rows[0].cells) EXPECT_EQ(cell.style, "1");

    for (std::size_t r = 0; r < book.names.size(); ++r) {
      const office::SheetRow& row = sheet->rows[r + 1];
      const std::vector<std::string> cells = row_texts(row, columns);
      SCOPED_TRACE(r);
      for (const auto& cell : row.cells) EXPECT_EQ(cell.style, book.style);
      // The place of the name column follows from the number of columns: 11 is the subject
      // workbook with the name at index 7, 10 is the club's with index 8, and the 8 or 9 columns
      // of the homeroom workbooks put it at index 6.
      EXPECT_EQ(cells[columns == 11 ? 7 : columns == 10 ? 8 : 6], book.names[r]);
      // The number is padded to six digits, so base 170 and r = 7 give 9999000177. The three
      // homeroom workbooks share base 100, which gives a student the same number in each of them.
      EXPECT_EQ(cells[book.personal_column], "9999" + fmt::format("{:06}", book.personal_base + r));
      if (b == 0) {
        // Here the three values are school year, term and grade; in the homeroom workbooks below
        // the same three texts are school year, grade and class, one column further right.
        EXPECT_EQ(std::vector<std::string>(cells.begin(), cells.begin() + 3),
                  (std::vector<std::string>{"2026", "2", "2"}));
        EXPECT_EQ(cells[4], "미적분\u2160");
        // The leading zeros must survive, which they would not if the code were stored as a
        // number.
        EXPECT_EQ(cells[5], "0003000017");
        // A running number within this list, not the student's own class and number: the first row
        // is 1/1 here, though the same student is 2-1 in the club workbook.
        EXPECT_EQ(cells[6], "1/" + std::to_string(r + 1));
        EXPECT_EQ(cells[8], "재학");
      } else if (b < 4) {
        EXPECT_EQ(cells[4], std::to_string(r + 1));
        // Column 5 counted from 1 is cells[4], the student's number. The homeroom workbooks store
        // it as a number, while the club workbook stores its own number column as text.
        EXPECT_TRUE(is_number_cell(row, 5));
        EXPECT_EQ(std::vector<std::string>(cells.begin() + 1, cells.begin() + 4),
                  (std::vector<std::string>{"2026", "2", "2"}));
        if (b == 2) {
          EXPECT_EQ(cells[8], kCareers[r]);
        }
      } else {
        EXPECT_FALSE(is_number_cell(row, 6));
        EXPECT_EQ(cells[6], "수학탐구부");
      }
    }
    const auto merges = office::merged_ranges(*sheet);
    if (book.merged) {
      // The header and 20 students make 21 ranges, one to a row. Columns 8 and 9 are the opinion
      // column and the one with the empty heading.
      ASSERT_EQ(merges.size(), 21u);
      for (std::uint32_t r = 0; r < 21; ++r) {
        EXPECT_EQ(merges[r].first_row, r + 1);
        EXPECT_EQ(merges[r].last_row, r + 1);
        EXPECT_EQ(merges[r].first_col, 8u);
        EXPECT_EQ(merges[r].last_col, 9u);
      }
    } else {
      EXPECT_TRUE(merges.empty());
    }
  }
  // The club's members with their own grades, classes and numbers.
  auto club = office::sheet_at(*office::read_xlsx(built->back().bytes), 0);
  std::vector<std::string> grades, classes_and_numbers;
  for (std::size_t r = 1; r < club->rows.size(); ++r) {
    const auto cells = row_texts(club->rows[r], 10);
    grades.push_back(cells[2]);
    classes_and_numbers.push_back(cells[4] + "-" + cells[5]);
  }
  // The rows are not sorted by grade: the homeroom grade comes first, then 1, then 3.
  EXPECT_EQ(grades, (std::vector<std::string>{"2", "2", "2", "2", "1", "1", "3", "3"}));
  EXPECT_EQ(classes_and_numbers,
            (std::vector<std::string>{"2-1", "2-9", "2-20", "3-5", "3-9", "4-2", "1-6", "4-11"}));
}

// Reads the same bytes through the NEIS reader, which has to find the kind from the workbook
// alone, as it is given no file name.
TEST(NeisSamplesTest, TheNeisReaderRecognisesEachWorkbook) {
  auto built = build_neis_samples(table_seed());
  ASSERT_TRUE(built);
  const std::vector<Book> books = fixture();
  for (std::size_t b = 0; b < books.size(); ++b) {
    SCOPED_TRACE(books[b].file);
    auto sheet = office::read_neis_workbook((*built)[b].bytes);
    ASSERT_TRUE(sheet) << sheet.error();
    EXPECT_EQ(sheet->kind, books[b].kind);
    std::vector<std::string> names;
    for (const auto& row : sheet->rows) {
      names.push_back(row.name);
      if (b == 0) {
        // Of the five headers only the subject workbook's has the enrolment status column.
        EXPECT_EQ(row.status, "재학");
      }
    }
    // Compared as a list, so the order of the rows and the repeated name both count.
    EXPECT_EQ(names, books[b].names);
  }
}

// The base folder does not exist at first; each test makes what it needs in it before writing.
class SampleFoldersTest : public ::testing::Test {
 protected:
  fs::path base() const { return dir_.path() / "base"; }
  testing::TempDir dir_;
  platform::RecordingSleeper sleeper_;
};

TEST_F(SampleFoldersTest, WritesTheWorkbooksAndLeavesOtherFilesAlone) {
  auto built = build_neis_samples(table_seed());
  ASSERT_TRUE(built);
  const fs::path samples = base() / "나이스 양식 견본";
  fs::create_directories(samples);
  // This name belongs to one of the workbooks, so its old bytes must be replaced, while the memo
  // below has a name that no workbook uses.
  testing::write_bytes(samples / "행동특성및종합의견_2학년 2반(체험).xlsx", "old bytes");
  testing::write_bytes(samples / "메모.txt", "선생님 메모");
  base::AtomicWriter writer(platform::local_file_system(), sleeper_);
  ASSERT_TRUE(write_sample_folders(writer, base(), *built));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(samples)) names.insert(entry.path().filename());
  std::set<std::string> expected{"메모.txt"};
  for (const SeedFile& file : *built) {
    expected.insert(file.name);
    EXPECT_EQ(testing::read_bytes(samples / file.name), file.bytes) << file.name;
  }
  // Equality of the whole set also shows that no temporary file is left beside the workbooks.
  EXPECT_EQ(names, expected);
  EXPECT_EQ(testing::read_bytes(samples / "메모.txt"), "선생님 메모");
  EXPECT_TRUE(fs::is_directory(base() / "내보낸 파일"));
  EXPECT_TRUE(fs::is_empty(base() / "내보낸 파일"));
}

TEST_F(SampleFoldersTest, AFolderOrWorkbookThatCannotBeMadeEndsWithItsSentence) {
  auto built = build_neis_samples(table_seed());
  ASSERT_TRUE(built);
  fs::create_directories(base());
  // A plain file under the folder's name makes creating the folder fail whatever rights the test
  // runs with.
  testing::write_bytes(base() / "나이스 양식 견본", "a file in the way");
  base::AtomicWriter local(platform::local_file_system(), sleeper_);
  auto blocked = write_sample_folders(local, base(), *built);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("체험 폴더를 만들 수 없습니다: ")) << blocked.error();
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos);

  // Clears the way so that the second half gets past the folder and fails at a workbook.
  fs::remove(base() / "나이스 양식 견본");
  // The text ends in .tmp because the writer creates a temporary file first, and that is the
  // creation to stop. With 1 the first attempt and every repeat fail.
  test::FailingCreate full_disk("진로활동_2학년 2반(체험).xlsx.tmp", 1);
  base::AtomicWriter failing(full_disk, sleeper_);
  auto failed = write_sample_folders(failing, base(), *built);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "나이스 양식 견본을 쓰지 못했습니다: No space left on device (os error 28)");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(base() / "나이스 양식 견본"))
    names.insert(entry.path().filename());
  // The career workbook is third in order, so the two before it stay, and neither the later ones
  // nor a temporary file may appear.
  EXPECT_EQ(names, (std::set<std::string>{(*built)[0].name, (*built)[1].name}));
}

class SeededSamplesTest : public ::testing::Test {
 protected:
  SeededSamplesTest() {
    fs::create_directories(program());
    // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(storage::create_data_folders(paths()));
  }
  fs::path local() const { return dir_.path() / "local"; }
  fs::path base() const { return local() / "Mireudam-Trial"; }
  fs::path root() const { return base() / "app"; }
  fs::path program() const { return dir_.path() / "program"; }
  storage::DataPaths paths() const {
    return storage::build_data_paths(root(), program(), false, true);
  }
  // With files left null the services name no file system of their own, which is how the starts
  // that should succeed are run.
  Result<void> prepare(bool reset, platform::FileSystem* files = nullptr) {
    storage::StoreServices services;
    services.files = files;
    services.sleeper = &sleeper_;
    return prepare_trial_folder(paths(), local() / "Mireudam", reset, services);
  }
  std::set<std::string> samples() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base() / "나이스 양식 견본"))
      names.insert(entry.path().filename());
    return names;
  }
  // Loads the store afresh from disk at each call. A failed load gives 0, so the comparison with
  // the expected count fails too.
  std::size_t materials() {
    auto store = storage::load_record_store(paths());
    EXPECT_TRUE(store);
    return store ? domain::file_list_worker(**store).size() : 0;
  }

  testing::TempDir dir_;
  // Its value calls local(), which reads dir_, so dir_ has to be declared before it. The variable
  // is set before the constructor's body runs.
  testing::ScopedEnv local_env_{"LOCALAPPDATA", local().string()};
  platform::RecordingSleeper sleeper_;
};

TEST_F(SeededSamplesTest, AFailedWorkbookLeavesNoMarkerAndTheNextStartsMakeThemAgain) {
  test::FailingCreate full_disk("진로활동_2학년 2반(체험).xlsx.tmp", 1);
  auto failed = prepare(false, &full_disk);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "나이스 양식 견본을 쓰지 못했습니다: No space left on device (os error 28)");
  // The marker must be missing after a failure, as the next start without a reset has to do the
  // seed again.
  EXPECT_FALSE(fs::exists(root() / "seeded.txt"));
  EXPECT_EQ(samples().size(), 2u);

  ASSERT_TRUE(prepare(false));
  EXPECT_TRUE(fs::exists(root() / "seeded.txt"));
  std::set<std::string> expected;
  for (const Book& book : fixture()) expected.insert(book.file);
  EXPECT_EQ(samples(), expected);
  EXPECT_TRUE(fs::is_empty(base() / "내보낸 파일"));
  // The count is the same after the failed start and its repeat as after a reset, so nothing from
  // the first attempt is counted twice.
  EXPECT_EQ(materials(), 13u);

  // A reset wipes both folders and makes them again.
  testing::write_bytes(base() / "내보낸 파일" / "내보낸 표.xlsx", "exported");
  testing::write_bytes(base() / "나이스 양식 견본" / "메모.txt", "memo");
  ASSERT_TRUE(prepare(true));
  // The memo is gone here, whereas write_sample_folders() by itself leaves such a file alone.
  EXPECT_EQ(samples(), expected);
  EXPECT_TRUE(fs::is_empty(base() / "내보낸 파일"));
  EXPECT_EQ(materials(), 13u);
}

}  // namespace
}  // namespace mireudam::trial
