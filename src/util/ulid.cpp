/*
 * Builds an id from the clock's milliseconds and ten fresh random bytes. The time digits come
 * first, highest first, and the alphabet rises in ASCII order, so ids with different time parts
 * sort as text by time.
 */
#include "util/ulid.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace mireudam::util {
namespace {

constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::uint64_t kLargestTime = (std::uint64_t{1} << 48) - 1;

std::uint64_t milliseconds_since_1970(const Clock& clock) {
  const auto millis =
      std::chrono::floor<std::chrono::milliseconds>(clock.now()).time_since_epoch().count();
  // Checked before the cast, which would turn -1 into a huge number and so into the largest time.
  if (millis < 0) return 0;
  const auto unsigned_millis = static_cast<std::uint64_t>(millis);
  return unsigned_millis > kLargestTime ? kLargestTime : unsigned_millis;
}

}  // namespace

std::string new_ulid(const Clock& clock, util::RandomSource& random) {
  std::array<std::uint8_t, 10> entropy{};
  random.fill(entropy);

  std::string id(26, '0');
  // 48 time bits in 10 characters (the first carries only the top 3 bits of 50).
  std::uint64_t time = milliseconds_since_1970(clock);
  // Filled from the right, five bits at a time: time 33 ends in "11" (1 * 32 + 1).
  for (int i = 9; i >= 0; --i) {
    id[static_cast<std::size_t>(i)] = kCrockford[time & 31];
    time >>= 5;
  }
  // 80 random bits in 16 characters: two 40-bit halves of 8 characters each.
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t bits = 0;
    // Five bytes are 40 bits, exactly eight characters with no padding.
    for (std::size_t b = 0; b < 5; ++b) bits = (bits << 8) | entropy[half * 5 + b];
    for (int i = 7; i >= 0; --i) {
      id[10 + half * 8 + static_cast<std::size_t>(i)] = kCrockford[bits & 31];
      bits >>= 5;
    }
  }
  return id;
}

}  // namespace mireudam::util
