// While a one-shot AI run waits: the ticker that reports progress (first at once, then once a
// second) until its owner drops it, and the error that refuses a tool run whose configuration
// breaks the manifest's safety rules.
// Thread rule: the ticker reports from a thread of its own; the sink must be thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "providers/ai_error.h"
#include "util/clock.h"

namespace mireudam::ai {

// One progress report of a waiting run: phase "running", no message.
struct RunningProgress {
  std::string request_id;
  std::uint64_t elapsed_ms = 0;  // whole milliseconds since the start; 0 when the clock reads earlier

  bool operator==(const RunningProgress&) const = default;
};

class RunProgressTicker {
 public:
  RunProgressTicker(std::string request_id, util::Clock::TimePoint start, const util::Clock& clock,
                    std::function<void(const RunningProgress&)> sink,
                    std::chrono::milliseconds interval = std::chrono::seconds(1));
  ~RunProgressTicker();
  RunProgressTicker(const RunProgressTicker&) = delete;
  RunProgressTicker& operator=(const RunProgressTicker&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopped_ = false;  // guarded by mu_
  std::thread thread_;
};

// PROCESS_FAILED "{name} 실행 설정이 안전 규칙에 맞지 않아 실행하지 않았습니다: {reason}. ({source}을(를)
// 고치거나 지우세요.)" with {source} "내장 providers.json" or "사용자 수정 설정 {path}"; no detail,
// not retryable, no action.
AiError manifest_source_label(const std::string& name,
                              const std::optional<std::filesystem::path>& override_source,
                              const std::string& reason);

}  // namespace mireudam::ai
