// The usage-log line of one pending request: what a line copies of the request, and the append
// through the runtime's log folder and clock. Only ids, codes, the model and counts are written,
// never a prompt or a name. Any thread (the log serialises its appends).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "providers/ai_error.h"
#include "providers/ai_log_status.h"
#include "providers/pending_request.h"
#include "providers/usage_log.h"

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::ai::pipeline {

AiLogRequest ai_log_request(const PendingRequest& request);

// Appends the line; a failed write is only the log's warning. The model is `model`, else the
// request's.
void log_request_event(const AiRuntime& runtime, const PendingRequest& request,
                       AiLogStatus status, std::optional<AiErrorCode> error_code = std::nullopt,
                       std::optional<std::uint64_t> duration_ms = std::nullopt,
                       std::optional<std::string> model = std::nullopt);

}  // namespace mireudam::ai::pipeline
