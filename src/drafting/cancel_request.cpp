/*
 * Stops a running request or withdraws a prepared one, looking among the running requests first.
 */
#include "drafting/cancel_request.h"

#include <mutex>

#include "drafting/internal/request_log.h"
#include "providers/ai_runtime.h"

namespace mireudam::ai::pipeline {

void cancel_ai_request(const AiRuntime& runtime, std::string_view request_id) {
  // Expired entries go first, so an expired request is neither found below nor logged as
  // cancelled.
  runtime.pending().purge_expired();
  {
    RunningRequests& running = runtime.running();
    std::lock_guard lock(running.mu);
    auto found = running.by_id.find(request_id);
    if (found != running.by_id.end()) {
      found->second.request_stop();
      // The run logs its own end, so no log line is written here.
      return;
    }
  }
  auto entry = runtime.pending().get(request_id);
  if (!entry) return;
  runtime.pending().remove(request_id);
  log_request_event(runtime, entry->request, AiLogStatus::kCancelled);
}

}  // namespace mireudam::ai::pipeline
