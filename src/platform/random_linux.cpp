/*
 * Fills a buffer from OpenSSL's generator, with the kernel as the second source.
 */
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/random.h"

namespace mireudam::platform {
namespace {

bool fill_from_kernel(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may deliver less than asked: 256 of 1000 bytes leaves 744 for the next round.
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

void SystemRandom::fill(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  // RAND_bytes takes its length as an int, so a larger buffer goes straight to the kernel.
  if (out.size() <= static_cast<std::size_t>(INT_MAX) &&
      RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) {
    return;
  }
  if (!fill_from_kernel(out)) std::abort();
}

}  // namespace mireudam::platform
