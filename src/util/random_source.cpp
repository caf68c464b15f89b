/*
 * Replays a byte pattern as a ring, keeping the position between calls under the mutex, so
 * concurrent callers draw from one sequence.
 */
#include "util/random_source.h"

#include <utility>

namespace mireudam::util {

FakeRandom::FakeRandom() : pattern_(256) {
  for (std::size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<std::uint8_t>(i);
}

FakeRandom::FakeRandom(std::vector<std::uint8_t> pattern) : pattern_(std::move(pattern)) {
  // fill takes the position modulo the size, which must not be zero.
  if (pattern_.empty()) pattern_.push_back(0);
}

void FakeRandom::fill(std::span<std::uint8_t> out) {
  std::lock_guard lock(mu_);
  for (std::uint8_t& byte : out) {
    byte = pattern_[next_];
    next_ = (next_ + 1) % pattern_.size();
  }
}

}  // namespace mireudam::util
