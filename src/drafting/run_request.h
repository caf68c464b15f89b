// Running a prepared request through its provider's one-shot runner (ai_run): looked up,
// revalidated and registered as running (one run per id), sent with the time limit of the
// settings now in force, its answer read out of the envelope (a JSON request whose first answer
// holds no object is asked once more) and parsed for its stage with the names restored.
// "ai:progress" reports starting, running (at once, then every interval), parsing and exactly one
// final event; one usage-log line records the outcome. Success removes the pending request; a
// failure or cancellation keeps it, so it can run again. A refusal before registration sends no
// event, writes no line and keeps the request. Any thread; blocks for the whole run.
#pragma once

#include <string_view>

#include "dispatch/event_sink.h"
#include "drafting/internal/stage_answers.h"
#include "providers/ai_error.h"
#include "storage/record_store_read.h"
#include "util/result.h"

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::ai::pipeline {

// Fails with REQUEST_EXPIRED, UNKNOWN "이 요청은 「실행」 방식이 아닙니다(복사·붙이기 요청입니다)."
// for a clipboard request, UNKNOWN "이 요청은 이미 실행 중입니다." while the id runs, the
// revalidation's and the work folder's refusals, or the provider's or the envelope's error.
Result<AiRunResult, AiError> run_ai_request(const AiRuntime& runtime,
                                            const storage::RecordStoreRead& records,
                                            dispatch::EventSink& events,
                                            std::string_view request_id);

}  // namespace mireudam::ai::pipeline
