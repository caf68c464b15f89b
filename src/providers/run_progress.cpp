/*
 * Reports the elapsed time of a waiting run from a background thread, and words the refusal of a
 * run whose configuration is not accepted.
 */
#include "providers/run_progress.h"

#include <fmt/format.h>

#include <utility>

namespace mireudam::ai {

// The thread starts in the initializer list, so thread_ must stay the last member. The clock is
// held by reference and must outlive the ticker.
RunProgressTicker::RunProgressTicker(std::string request_id, util::Clock::TimePoint start,
                                     const util::Clock& clock,
                                     std::function<void(const RunningProgress&)> sink,
                                     std::chrono::milliseconds interval)
    : thread_([this, id = std::move(request_id), start, &clock, sink = std::move(sink), interval] {
        std::unique_lock lock(mu_);
        auto next = std::chrono::steady_clock::now();
        while (!stopped_) {
          const auto elapsed = clock.now() - start;
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
          // The sink runs unlocked, so a slow one does not hold the mutex the destructor needs.
          lock.unlock();
          sink(RunningProgress{id, ms > 0 ? static_cast<std::uint64_t>(ms) : 0});
          lock.lock();
          next += interval;
          stop_cv_.wait_until(lock, next, [this] { return stopped_; });
        }
      }) {}

RunProgressTicker::~RunProgressTicker() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between the thread's check
    // and its sleep. join then waits for a running sink call, so the sink must not destroy the
    // ticker.
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stop_cv_.notify_all();
  thread_.join();
}

AiError manifest_source_label(const std::string& name,
                              const std::optional<std::filesystem::path>& override_source,
                              const std::string& reason) {
  const std::string source = override_source
                                 ? fmt::format("사용자 수정 설정 {}", override_source->string())
                                 : std::string("내장 providers.json");
  return plain_ai_error(
      AiErrorCode::kProcessFailed,
      fmt::format("{} 실행 설정이 안전 규칙에 맞지 않아 실행하지 않았습니다: {}. ({}을(를) 고치거나 "
                  "지우세요.)",
                  name, reason, source));
}

}  // namespace mireudam::ai
