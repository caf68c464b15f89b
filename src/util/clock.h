// Clock: where the program reads the wall-clock time, so that record stamps, ids and every other
// time-dependent rule can be driven by a fake clock in tests. `SystemClock` reads the system
// clock; `FakeClock` is set and advanced by hand (tests of every area use it).
// Thread rule: both implementations are thread-safe (`FakeClock` may be moved on one thread while
// another reads it).
#pragma once

#include <atomic>
#include <chrono>

namespace mireudam::util {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  // The current UTC time, as precise as the source allows.
  virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
};

// The one system clock, for callers that have no clock handed in.
const Clock& system_clock();

class FakeClock final : public Clock {
 public:
  // Starts at `start`; the default is 2025-03-01T00:00:00.000Z, a plain school-year date.
  explicit FakeClock(TimePoint start = kDefaultStart);

  TimePoint now() const override;
  void set(TimePoint time);
  void advance(std::chrono::system_clock::duration by);

  static constexpr TimePoint kDefaultStart{std::chrono::seconds(1740787200)};

 private:
  std::atomic<std::chrono::system_clock::rep> ticks_;
};

}  // namespace mireudam::util
