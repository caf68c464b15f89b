/*
 * Turns a pending request into a log line and appends it to the AI log folder with the outcome of
 * the run. The request's own fields are copied first; status, error code, duration and model are
 * handed over separately because they are known only afterwards.
 */
#include "drafting/internal/request_log.h"

#include <utility>

#include "providers/ai_runtime.h"

namespace mireudam::ai::pipeline {

AiLogRequest ai_log_request(const PendingRequest& request) {
  AiLogRequest line;
  line.request_id = request.request_id;
  line.provider_id = request.provider_id;
  line.section_key = request.section_key;
  line.student_id = request.student_id;
  line.class_id = request.class_id;
  line.template_id = request.template_id;
  line.model = request.model;
  line.scope = request.scope;
  line.stage = request.stage;
  line.prompt_hash = request.prompt_hash;
  // Only the counts are copied, in mapping order: two entries replaced 3 times and once give {3,
  // 1}.
  for (const deid::Replacement& row : request.mapping.entries) {
    line.replacement_counts.push_back(row.count);
  }
  return line;
}

void log_request_event(const AiRuntime& runtime, const PendingRequest& request,
                       AiLogStatus status, std::optional<AiErrorCode> error_code,
                       std::optional<std::uint64_t> duration_ms, std::optional<std::string> model) {
  append_ai_log_entry(runtime.paths().ai_log_dir, runtime.clock(), ai_log_request(request), status,
                      error_code, duration_ms, std::move(model));
}

}  // namespace mireudam::ai::pipeline
