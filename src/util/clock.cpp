/*
 * Supplies the time either from the system clock or from an atomic tick count that moves only when
 * set or advance is called.
 */
#include "util/clock.h"

namespace mireudam::util {

Clock::TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

const Clock& system_clock() {
  // Built on first use; C++ makes this initialization thread-safe.
  static const SystemClock clock;
  return clock;
}

FakeClock::FakeClock(TimePoint start) : ticks_(start.time_since_epoch().count()) {}

Clock::TimePoint FakeClock::now() const {
  return TimePoint(std::chrono::system_clock::duration(ticks_.load()));
}

void FakeClock::set(TimePoint time) { ticks_.store(time.time_since_epoch().count()); }

void FakeClock::advance(std::chrono::system_clock::duration by) { ticks_.fetch_add(by.count()); }

}  // namespace mireudam::util
