// The bodies of scan_status, scan_start and scan_stop: whether this PC reads Korean text and
// handwriting; the start of a scan with the teacher's answer to "누구 과제인가요?" (checked
// against the class roster, the material's session discarded, a new "running" scan state saved);
// and the abandoning of a scan. Store reads come first, then the sessions mutex is taken and
// released, and only then the store's write lock. Any thread (the blocking pool).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json_read.h"
#include "scan/scan_services.h"
#include "scan/session/scan_sessions.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::scan {

// "손글씨 인식 모델이 없어요. 학생은 직접 골라 주세요."
extern const std::string_view kHandNote;
// "사진이나 스캔본만 살펴볼 수 있어요."
extern const std::string_view kNotPagePictures;

struct ScanStatus {
  bool ocr = false;
  bool hand = false;
};

// {ocr, hand, handNote (only when hand is false)}. Never fails; when a check throws, the answer
// is {ocr: false, hand: false} without handNote.
nlohmann::ordered_json read_scan_status(const ScanServices& services);

struct ScanStartInput {
  std::string id;
  storage::ScanAssign assign;
};
const json::StructReader<ScanStartInput>& describe(std::type_identity<ScanStartInput>);

// Whether a scan command may work on the material: a photo or a scan.
bool scannable(const storage::Material& material);

// Fails with the material lookup's sentence, kNotPagePictures, "그 학생이 이 반 명단에 없어요.",
// "반 명단이 비어 있어요.", "{}명 × {}쪽 = {}쪽인데 파일은 {}쪽이에요." (nothing changed then),
// "작업이 멈췄습니다" for a poisoned registry, or the save's sentence.
Result<storage::Material> start_scan(storage::RecordStore& store, ScanSessions& sessions,
                                     const ScanStartInput& input);

// Removes the session, and a "running" scan state; saves the material in every case. Fails with
// "작업이 멈췄습니다", the lookup's sentence or the save's.
Result<storage::Material> stop_scan(storage::RecordStore& store, ScanSessions& sessions,
                                    std::string_view id);

}  // namespace mireudam::scan
