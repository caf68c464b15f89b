// scan_finish's body: the session's pages analysed together, every page rendered in its finished
// form and written with the kept result into the material's page store, and the material put
// into the "waiting" state with the count of groups that still need the teacher. Called again
// with the teacher's drawn boxes, it does all of it anew. Locks, in this order and never two at
// once: the store's read lock for each read; the write lock alone to drop an old page batch; the
// sessions mutex from the session's lookup through the writing of the page store (analysis and
// rendering included); then the write lock for the material's save. Any thread (the blocking
// pool).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json_read.h"
#include "platform/os_error.h"
#include "scan/scan_services.h"
#include "scan/service/scan_result.h"
#include "scan/session/scan_report.h"
#include "scan/session/scan_session.h"
#include "scan/session/scan_sessions.h"
#include "storage/record_store.h"
#include "storage/records/form_template.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::scan {

// "살펴본 쪽이 지금 메모리에 없어요. 파일 메뉴의 「다시 읽기」로 다시 살펴봐 주세요."
extern const std::string_view kNoSessionPages;

struct ScanFinishInput {
  std::string id;
  std::optional<storage::DrawnForm> form;  // the boxes the teacher drew in the review
};
const json::StructReader<ScanFinishInput>& describe(std::type_identity<ScanFinishInput>);

struct ScanFinishContext {
  storage::RecordStore& store;  // the page store is written through its file system
  ScanSessions& sessions;
  const ScanServices& services;
};

// "가린 쪽을 저장하지 못했습니다: {}" with the OS error.
std::string page_store_error_text(const platform::OsError& error);

// The kept result's text (entry 0 of the page store): the report as answered, one record per
// page entry in ascending page number, the session's form (or null) and its flag.
std::string serialize_kept(const ScanReport& report, const ScanSession& session);

// The groups that wait for the teacher's choice ("check", "none", "unmatched") and the groups
// that have a student.
struct FinishCounts {
  std::uint32_t pending = 0;
  std::uint32_t students = 0;
};
FinishCounts finish_counts(const ScanReport& report);

// Under the store's write lock: the live material (else "자료를 찾을 수 없습니다. 이미 지웠을 수
// 있습니다.") saved with its scan state "waiting", the counts and no choices (a material without
// a state gets a new one with `assign`, started now), and without its page batch, whose owners
// and hidden areas belong to pictures no longer kept. Fails with the save's sentence.
Result<storage::Material> save_finished_scan_state(storage::RecordStore& store,
                                                   std::string_view id,
                                                   const storage::ScanAssign& assign,
                                                   std::uint32_t pending, std::uint32_t students);

// The report and the material as saved. Fails with the lookup's sentence, "사진이나 스캔본만 살펴볼
// 수 있어요.", "작업이 멈췄습니다" (a poisoned registry), kNoSessionPages, the analysis's text, the
// renderer's or the encoder's sentence, page_store_error_text, or the save's sentence. An old page
// batch is dropped (and saved) before the analysis; any failure from the analysis through the
// page store leaves the previous store and the material as they were, with no temporary file.
Result<ScanAnswer> finish_scan(const ScanFinishContext& context, const ScanFinishInput& input);

}  // namespace mireudam::scan
