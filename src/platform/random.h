// SystemRandom: random bytes from the cryptographic generator of the crypto library (seeded by
// the kernel), the RandomSource of the running program (record ids, window tokens).
// Thread rule: thread-safe.
#pragma once

#include <cstdint>
#include <span>

#include "util/random_source.h"

namespace mireudam::platform {

class SystemRandom final : public util::RandomSource {
 public:
  // Falls back to the kernel's getrandom when the crypto library's generator fails; when neither
  // can deliver, the process aborts rather than hand out predictable bytes.
  void fill(std::span<std::uint8_t> out) override;
};

}  // namespace mireudam::platform
