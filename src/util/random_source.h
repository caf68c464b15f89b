// RandomSource: where random bytes come from (record ids, tokens). The operating system's
// cryptographic source is platform::SystemRandom (platform/random.h); `FakeRandom` gives a fixed,
// repeating byte sequence for tests. Code below the platform layer takes a RandomSource& and never
// reaches for the system's generator itself.
// Thread rule: implementations are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace mireudam::util {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` with random bytes. Never fails.
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

class FakeRandom final : public RandomSource {
 public:
  // Gives 0x00, 0x01, ..., 0xFF, 0x00, ... across calls.
  FakeRandom();
  // Gives `pattern` over and over across calls; an empty pattern gives zeros.
  explicit FakeRandom(std::vector<std::uint8_t> pattern);

  void fill(std::span<std::uint8_t> out) override;

 private:
  std::mutex mu_;
  // Guarded by mu_
  std::vector<std::uint8_t> pattern_;
  std::size_t next_ = 0;
};

}  // namespace mireudam::util
