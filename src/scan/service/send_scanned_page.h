// The one road by which a page of a scanned or photographed material leaves the PC: the page
// store's masked picture of a page of the material's confirmed batch, with every area the teacher
// hid painted in, cut into the bands it is judged and sent by. A page outside the batch, one left
// out, or one without a masked picture answers a notice (one sentence) instead; no notice changes
// anything stored. Called by the picture transcription for each page it sends; reads files and
// takes the store's read lock only for a copy. Any thread (the blocking pool: it decodes and may
// re-encode a page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/page_pictures.h"
#include "storage/record_store.h"
#include "storage/records/material_record.h"
#include "util/result.h"

namespace mireudam::scan {

// "이 자료는 PC에서 살펴본 적이 없어요. 다시 읽어 주세요."
extern const std::string_view kNeverReviewed;
// "이 쪽은 살펴본 쪽이 아니에요."
extern const std::string_view kPageNotReviewed;
// "이 쪽은 보내지 않기로 했어요."
extern const std::string_view kPageLeftOut;

// The page for sending: its JPEG (the stored bytes themselves when nothing is to be painted), the
// bands of default_page_bands over its size, and the batch page's student, stamped ids and
// painted count. The first batch page with the number decides. The areas painted are the batch
// page's marks and every mark the material's stored scan state holds for the page at the moment
// of sending, so a mark added after a confirmation that kept the review open is never sent bare.
// Notices, in this order: kNeverReviewed, kPageNotReviewed, kPageLeftOut, "가린 쪽 그림이
// 없어요. 다시 살펴봐 주세요.", then a picture failure's text.
Result<domain::ScannedPage> send_scanned_page(const storage::Material& material,
                                              const storage::RecordStore& store,
                                              std::uint32_t page);

}  // namespace mireudam::scan
