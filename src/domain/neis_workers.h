// The two parts of the NEIS road that touch files: reading the workbook the teacher picked, and
// filling texts into a copy saved outside the data root by atomic replace. The recognition and
// the fill themselves are the office library's. Thread-safe: they take no lock of the store.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_read.h"
#include "office/neis/neis_fill.h"
#include "office/neis/neis_kind.h"
#include "office/neis/neis_reader.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::json {
template <>
struct EnumNames<office::NeisKind> {
  static constexpr std::array<std::pair<office::NeisKind, std::string_view>, 5> kNames{{
      {office::NeisKind::Subject, "subject"},
      {office::NeisKind::Autonomy, "autonomy"},
      {office::NeisKind::Career, "career"},
      {office::NeisKind::Behavior, "behavior"},
      {office::NeisKind::Club, "club"},
  }};
};
}  // namespace mireudam::json

namespace mireudam::office {
// The command's reader of one cell; beside the type so that the JSON reader finds it.
const json::StructReader<NeisCell>& describe(std::type_identity<NeisCell>);
}  // namespace mireudam::office

namespace mireudam::domain {

struct NeisFillInput {
  std::string source;
  std::string dest;
  office::NeisKind kind = office::NeisKind::Subject;
  std::vector<office::NeisCell> cells;
};

struct NeisFillResult {
  std::size_t filled = 0;
  std::size_t skipped = 0;
};

const json::StructReader<NeisFillInput>& describe(std::type_identity<NeisFillInput>);

// The whole file of an absolute .xlsx or .xlsm path. Fails with "엑셀 파일(.xlsx)을 골라 주세요."
// before opening anything, "파일이 너무 커서 열지 않았어요." for a file over 512 MiB, or "파일을
// 열지 못했어요. 엑셀에서 열려 있으면 닫고 다시 해 주세요." (never the system's words).
Result<std::string> read_excel_source(const std::string& path);

// neis_read: the recognised sheet and its students; logs "나이스 양식 읽음" with the kind and
// count.
Result<office::NeisSheet> neis_read_worker(const storage::RecordStore& store,
                                           const std::string& path);

// neis_fill: in trial mode first the real-folder guard on `dest` (before the source is opened),
// then the checks on the two paths, the fill, the save by atomic replace and the log line
// "나이스 양식 채움". Every failure is one sentence and leaves no file behind.
Result<NeisFillResult> neis_fill_worker(const storage::RecordStore& store,
                                        const NeisFillInput& input);

nlohmann::ordered_json neis_sheet_json(const office::NeisSheet& sheet);
nlohmann::ordered_json neis_fill_result_json(const NeisFillResult& result);

}  // namespace mireudam::domain
