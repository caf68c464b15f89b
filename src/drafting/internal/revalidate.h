// Revalidation: before a pending request first leaves the PC in this run of the program, its
// stored texts are masked again against the current roster and its sealed prompt rebuilt with the
// current output rules; both must come out byte for byte as stored. Masking an already masked
// text changes nothing while the roster and the masking settings are the same, so a difference
// means a name that is masked now (a student added since) stands in clear in the stored prompt,
// or the rules changed between program versions. Reads the records; any thread.
#pragma once

#include "providers/ai_error.h"
#include "providers/pending_store.h"
#include "storage/record_store_read.h"
#include "util/result.h"

namespace mireudam::ai::pipeline {

// The entry's send texts when it has them (sealed or revalidated in this run), unchanged. Else
// the texts masked again; on success they are kept in the store for later sends. Fails with
// REQUEST_EXPIRED "요청이 만료되었거나 이미 끝났습니다. 다시 준비해 주세요." for a student that is
// gone, DEID_FAILED with the masking sentence, or REQUEST_EXPIRED "준비한 뒤 명단이나 프로그램이
// 바뀌어 이 요청을 그대로 보낼 수 없습니다. 다시 준비해 주세요." for a difference (action retry);
// the request stays pending in every case.
Result<SendTexts, AiError> revalidate_pending_request(PendingStore& store,
                                                      const PendingEntry& entry,
                                                      const storage::RecordStoreRead& records);

}  // namespace mireudam::ai::pipeline
