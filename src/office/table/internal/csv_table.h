// CSV files and tab-separated text of tables. A CSV file is read in UTF-8 (a byte-order mark
// allowed) or else strictly in code page 949, its delimiter guessed from its first line, and is
// written back as UTF-8 with one byte-order mark in its own delimiter. Pure; any thread.
//
// Format: rows end in LF (a CR anywhere outside quotes is dropped); cells are split at the
// delimiter; a double quote opening an empty cell quotes it up to the next lone double quote, a
// doubled one standing for one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::office {

struct CsvTable {
  std::vector<std::vector<std::string>> rows;
  char delimiter = ',';
  bool from_cp949 = false;
};

inline constexpr std::size_t kMaxCsvBytes = 256u << 20;
inline constexpr std::size_t kMaxCsvCells = 4'194'304;

// The table of a CSV file; "이 CSV 파일의 글자를 읽지 못했어요." when it is neither UTF-8 nor code
// page 949, the too-large sentence past kMaxCsvBytes or kMaxCsvCells (checked before rows are
// built).
Result<CsvTable> read_csv(std::string_view bytes);
// The file's bytes: a byte-order mark, then every row ended by CR LF.
std::string write_csv_text(const CsvTable& table);
// Each row's cells joined by tabs, trailing white space removed, rows joined by line feeds.
std::string rows_to_tsv(const CsvTable& table);

}  // namespace mireudam::office
