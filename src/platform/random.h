// RandomSource: where random bytes come from (record ids, tokens). `SystemRandom` draws from the
// cryptographic generator of the crypto library (seeded by the kernel); `FakeRandom` gives a
// fixed, repeating byte sequence for tests.
// Thread rule: both are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace mireudam::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` with random bytes. Never fails.
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

class SystemRandom final : public RandomSource {
 public:
  // Falls back to the kernel's getrandom when the crypto library's generator fails; when neither
  // can deliver, the process aborts rather than hand out predictable bytes.
  void fill(std::span<std::uint8_t> out) override;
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

}  // namespace mireudam::platform
