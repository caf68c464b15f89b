// The bodies of scan_choose and scan_mark, the two commands of the teacher's review of a finished
// scan: the students chosen for the page groups (or the groups left out), and the areas dragged
// over a page to be painted black. Both change only the material's scan state (and, for a mark,
// the page entry of the live session); neither touches the kept result or the page store.
// Each holds at most one lock at a time: store reads first, then (scan_mark) the sessions mutex,
// then the store's write lock for the copy, change and save. Any thread (the blocking pool).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_read.h"
#include "scan/session/scan_report.h"
#include "scan/session/scan_sessions.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "storage/records/scan_fields.h"
#include "util/result.h"

namespace mireudam::scan {

// "가릴 곳을 끌어서 표시해 주세요."
extern const std::string_view kNoUsableMark;

struct ScanChooseInput {
  std::string id;
  std::vector<storage::ScanChoice> choices;
};
const json::StructReader<ScanChooseInput>& describe(std::type_identity<ScanChooseInput>);

struct ScanMarkInput {
  std::string id;
  std::uint32_t page = 0;
  std::vector<storage::RelBox> marks;
};
const json::StructReader<ScanMarkInput>& describe(std::type_identity<ScanMarkInput>);

// Stable, ascending by index.
void sort_choices(std::vector<storage::ScanChoice>& choices);

// The groups of the report still waiting for the teacher: status "check", "none" or "unmatched"
// and no choice with their index.
std::uint32_t pending_groups(const ScanReport& report,
                             const std::vector<storage::ScanChoice>& choices);

// The material is looked up first, so an id that names no live material answers "자료를 찾을 수
// 없습니다. 이미 지웠을 수 있습니다." before any path is built; then the kept result ("살펴본
// 결과가 없어요. 「다시 읽기」로 다시 살펴봐 주세요." also for a scan that does not wait for
// review); then, under the write lock, each input choice replaces the stored ones of its index, the
// choices are sorted and `pending` recounted, and the copy is saved (its sentence on failure).
Result<storage::Material> apply_scan_choices(storage::RecordStore& store,
                                             const ScanChooseInput& input);

// The usable boxes of the input in their order (kNoUsableMark when none), appended to the live
// session's entry of the page when both exist ("작업이 멈췄습니다" for a poisoned registry), then
// stored as one new entry of the scan state's marks, whatever its step. A material found missing
// or without a scan state under the write lock leaves the session's boxes in place.
Result<storage::Material> mark_scan_page(storage::RecordStore& store, ScanSessions& sessions,
                                         const ScanMarkInput& input);

}  // namespace mireudam::scan
