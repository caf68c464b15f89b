/*
 * Builds small workbooks in memory that imitate five school record forms, and compares a filled
 * workbook with its source one zip entry at a time. A first switch lays down one row per student
 * and a second picks the sheet name, header and merged cells, so both must keep the same column
 * order for a given number. Numbers other than 1 to 4 fall through to the club form. Entries are
 * paired by index, so a reordered archive fails as well as an altered one.
 */
#include "office/neis_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

#include "office/package/internal/zip_package.h"
#include "office/xlsx/xlsx_writers.h"
#include "support/zip_contents.h"

namespace mireudam::testing {

std::string neis_workbook(int number, int students) {
  using Row = std::vector<std::string>;
  const std::string names[] = {"김가나", "이다라", "박마바", "최사아", "정자차"};
  Row header;
  std::vector<Row> rows;
  std::vector<std::string> merges;
  std::string sheet;
  std::string style = "5";
  for (int r = 0; r < students; ++r) {
    const std::string name = names[r % 5];
    // The padding keeps the id ten characters long: for r = 0 the text "100" gets three zeros,
    // giving "9999000100".
    const std::string id =
        "9999" + std::string(6 - std::to_string(100 + r).size(), '0') + std::to_string(100 + r);
    const std::string no = std::to_string(r + 1);
    switch (number) {
      case 1:
        rows.push_back(
            {"2026", "2", "2", id, "미적분Ⅰ", "0003000017", "1/" + no, name, "재학", "", ""});
        break;
      case 2:
        // The styled writer turns a text that starts with "#" into a number cell, so the student
        // numbers here are numeric while the id stays text.
        rows.push_back({"자율·자치활동_특기사항", "2026", "2", "2", "#" + no, id, name, ""});
        break;
      case 3:
        rows.push_back({"진로활동_특기사항", "2026", "2", "2", "#" + no, id, name, "", "교사"});
        break;
      case 4:
        rows.push_back({"행동특성및종합의견", "2026", "2", "2", "#" + no, id, name, "", ""});
        break;
      default:
        // The spaces around the club name are deliberate: the reader test expects them trimmed
        // away.
        rows.push_back(
            {"동아리활동_특기사항", "2026", "1", "", "3", no, "  수학 탐구  ", id, name, ""});
        break;
    }
  }
  switch (number) {
    case 1:
      sheet = "과목별세부능력및특기사항";
      style = "2";
      header = {"학년도",
                "학기",
                "학년",
                "학생개인번호",
                "과목",
                "과목코드",
                "반/번호",
                "성명",
                "학적변동_x000D_\r\n구분",
                "세부능력 및 특기사항",
                "영재·발명교육 기록사항"};
      break;
    case 2:
      sheet = "자율·자치활동관리 특기사항 ";
      header = {"영역 구분", "학년도", "학년", "반", "번호", "학생개인번호", "성명", "특기사항"};
      break;
    case 3:
      sheet = "진로활동관리 특기사항 ";
      header = {"영역 구분",    "학년도", "학년",     "반",      "번호",
                "학생개인번호", "성명",   "특기사항", "희망분야"};
      break;
    case 4:
      sheet = "행동특성및종합의견";
      header = {"영역 구분", "학년도",       "학년", "반",
                "번호",      "학생개인번호", "성명", "행동특성 및 종합의견",
                ""};
      // Each row joins H and I, header included: three students give H1:I1 to H4:I4.
      for (int r = 1; r <= students + 1; ++r) {
        merges.push_back("H" + std::to_string(r) + ":I" + std::to_string(r));
      }
      break;
    default:
      sheet = "수학탐구부  _특기사항";
      style = "4";
      header = {
          "영역 구분",    "학년도", "학년",    "학과", "반", "번호", "동아리활동_x000D_\r\n부서명",
          "학생개인번호", "성명",   "특기사항"};
      break;
  }
  auto bytes = office::build_styled_xlsx(sheet, header, rows, merges, style);
  EXPECT_TRUE(bytes.has_value());
  // A failed build has already been recorded above, and the empty string lets the caller go on
  // without dereferencing an empty result.
  return bytes ? *bytes : std::string();
}

void expect_raw_copies(const std::string& source, const std::string& filled,
                       const std::string& sheet) {
  const auto before = testing::read_zip_bytes(source);
  const auto after = testing::read_zip_bytes(filled);
  // ASSERT leaves this function only, so a caller's later checks still run.
  ASSERT_TRUE(before.has_value() && after.has_value());
  ASSERT_EQ(before->size(), after->size());
  for (std::size_t i = 0; i < before->size(); ++i) {
    const testing::ZipEntry& old_entry = (*before)[i];
    const testing::ZipEntry& new_entry = (*after)[i];
    SCOPED_TRACE(old_entry.name);
    if (old_entry.name == sheet) {
      EXPECT_EQ(new_entry.name, sheet);
      EXPECT_EQ(new_entry.method, 8);
      const bool valid = office::is_valid_dos_stamp({old_entry.dos_time, old_entry.dos_date});
      // 0x21 is month 1 shifted left by five bits plus day 1, with year 0 counted from 1980.
      EXPECT_EQ(new_entry.dos_date, valid ? old_entry.dos_date : 0x21);
      continue;
    }
    EXPECT_EQ(testing::stored_difference(new_entry, old_entry), "");
  }
}

}  // namespace mireudam::testing
