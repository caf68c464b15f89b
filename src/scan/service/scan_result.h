// scan_result's body: the report of a scan that waits for the teacher's review, read again from
// the kept result on disk, also after a restart. The live sessions are never looked at, so the
// answer is the same whether or not the session is still in memory. Takes the store's read lock
// only for the material's copy. Any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "scan/session/scan_report.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::scan {

struct ScanAnswer {
  ScanReport report;
  storage::Material material;  // as read before the kept result
};

// The material (else "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다."), then, only while its
// scan waits for review, its kept report (else "살펴본 결과가 없어요. 「다시 읽기」로 다시 살펴봐
// 주세요.").
Result<ScanAnswer> read_scan_result(const storage::RecordStore& store, std::string_view id);

// The answer object of scan_result and scan_finish: `report` first, then `material`.
nlohmann::ordered_json write_scan_answer(const ScanReport& report,
                                         const storage::Material& material);

}  // namespace mireudam::scan
