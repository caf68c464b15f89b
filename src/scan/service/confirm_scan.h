// scan_confirm's body: the end of the teacher's review. The kept result of the finished scan and
// the teacher's choices become the material's page batch (for every page of a group: its
// student, whether it is left out, how many areas are painted, whose names were stamped, which
// areas the teacher hid), the scan's form may be kept as a saved form, the live session goes and,
// unless the caller keeps the review open, the scan state too.
//
// The confirmation works on one snapshot: the material as read first and the kept result read
// after it. Under the store's write lock at the end it compares the stored scan state with that
// snapshot, so a new scan, another confirmation or a mark that landed in between is never lost
// silently. At most one lock is held at a time: store reads, the form save (which takes the
// write lock itself), the sessions mutex, then the write lock. Any thread (the blocking pool).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_read.h"
#include "scan/service/kept_result.h"
#include "scan/session/scan_sessions.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "storage/records/scan_fields.h"
#include "util/result.h"

namespace mireudam::scan {

// "확인하는 사이에 가릴 곳이 더해졌어요. 다시 확인해 주세요."
extern const std::string_view kMarksAddedMeanwhile;

struct ScanConfirmInput {
  std::string id;
  std::vector<storage::ScanChoice> groups;
  bool save_form = false;
  bool keep = false;
};
const json::StructReader<ScanConfirmInput>& describe(std::type_identity<ScanConfirmInput>);

// The stored choices the input does not touch, in stored order, then the input's entries (of
// entries with one index only the last).
std::vector<storage::ScanChoice> merge_choices(const std::vector<storage::ScanChoice>& stored,
                                               const std::vector<storage::ScanChoice>& input);

// The batch pages of every group of the kept report, in report order and then sorted stably by
// page number. `class_ids` are the students of the material's class; a student outside it gives
// pages without one.
std::vector<storage::ScanBatchPage> batch_pages(const Kept& kept,
                                                const std::vector<storage::ScanChoice>& choices,
                                                const std::vector<storage::ScanPageMarks>& marks,
                                                const std::vector<std::string>& class_ids);

// The saved material with its new batch. Fails with the lookup's sentence, "사진이나 스캔본만
// 살펴볼 수 있어요.", "살펴본 결과가 없어요. 「다시 읽기」로 다시 살펴봐 주세요." (no waiting scan,
// no kept result, or, at the end, a scan state that is not the one the batch was made from),
// "양식을 저장하지 못했습니다: {}" (nothing else changed), "작업이 멈췄습니다" (a poisoned
// registry), kMarksAddedMeanwhile (without keep, when a mark landed meanwhile: nothing saved, the
// marks kept for the next confirmation) or the save's sentence. `before_session` runs between
// the batch being made and the session being removed (a seam for tests; empty: nothing).
Result<storage::Material> confirm_scan(storage::RecordStore& store, ScanSessions& sessions,
                                       const ScanConfirmInput& input,
                                       const std::function<void()>& before_session = {});

}  // namespace mireudam::scan
