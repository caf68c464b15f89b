// Cancelling an AI request: a running one has its token fired (the run then ends itself with
// CANCELLED and logs that), a prepared one that never ran is withdrawn (memory and file) with a
// `cancelled` usage-log line. An unknown or expired id changes nothing; repeating is harmless.
// The running map and the pending store are never locked together. Any thread.
#pragma once

#include <string_view>

namespace mireudam::ai {
class AiRuntime;
}

namespace mireudam::ai::pipeline {

void cancel_ai_request(const AiRuntime& runtime, std::string_view request_id);

}  // namespace mireudam::ai::pipeline
