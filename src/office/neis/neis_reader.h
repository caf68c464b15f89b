// Recognising a workbook downloaded from NEIS: which record area it is (by its header names),
// its header row among the first five, its record column, and its student rows. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "office/neis/neis_kind.h"
#include "office/xlsx/internal/workbook.h"
#include "util/result.h"

namespace mireudam::office {

struct NeisLayout {
  std::size_t sheet_index = 0;
  std::uint32_t header_row = 0;
  std::uint32_t text_column = 0;
  NeisKind kind = NeisKind::Subject;
  std::map<std::string, std::uint32_t> header_map;  // header key → leftmost column
};

// One student row; every value trimmed, "" when its column or cell is missing.
struct NeisRow {
  std::uint32_t row = 0;
  std::string year, semester, grade, ban, no, subject, split_no, name, status, club;
};

struct NeisSheet {
  NeisKind kind = NeisKind::Subject;
  std::string sheet;   // the sheet's name
  std::string column;  // the text column's letters
  std::vector<NeisRow> rows;
};

inline constexpr const char* kNotNeisSentence =
    "나이스 양식이 아니에요. 나이스에서 내려받은 엑셀 파일을 골라 주세요.";

// The first sheet that fits a record area, or kNotNeisSentence.
Result<NeisLayout> detect_neis_sheet(const Workbook& workbook);
// The recognised sheet and its student rows, or the sentence of read_xlsx, of the recognition
// or of sheet_at.
Result<NeisSheet> read_neis_workbook(std::string_view bytes);

}  // namespace mireudam::office
