// scan_preview's body: one page of a scanned or photographed material as it will be kept, as a
// JPEG no larger than the side asked for, from the best source there is: the kept page of a scan
// that waits for review with the teacher's hidden areas of the scan state painted on it; else the
// live session's entry, rendered as finishing would keep it; else the stored page picture as it
// is. Writes nothing. Takes the store's read lock only to copy the material and the sessions
// mutex only to copy the page entry: decoding, rendering and scaling run without any lock. Any
// thread (the blocking pool).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json_read.h"
#include "scan/scan_services.h"
#include "scan/session/scan_sessions.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::scan {

// "쪽 그림을 만들지 못했습니다."
extern const std::string_view kNoPreviewPicture;

struct ScanPreviewInput {
  std::string id;
  std::uint32_t page = 0;            // from 1
  std::optional<std::uint32_t> side;  // the answer's longer side; none: 1400
};
const json::StructReader<ScanPreviewInput>& describe(std::type_identity<ScanPreviewInput>);

// The longer side used: 1400 without one, else the side held to 200 … 3200.
std::uint32_t preview_side(std::optional<std::uint32_t> side);

struct ScanPreviewContext {
  const storage::RecordStore& store;
  ScanSessions& sessions;
  const ScanServices& services;
};

// The picture as standard base64 JPEG. Fails with the lookup's sentence, "사진이나 스캔본만 살펴볼
// 수 있어요.", the painting's picture failure text, "그림을 열지 못했습니다: {}", "작업이
// 멈췄습니다" (a poisoned registry), the renderer's sentence, "가린 쪽 그림이 없어요. 다시 살펴봐
// 주세요." or kNoPreviewPicture.
Result<std::string> preview_scan_page(const ScanPreviewContext& context,
                                      const ScanPreviewInput& input);

}  // namespace mireudam::scan
