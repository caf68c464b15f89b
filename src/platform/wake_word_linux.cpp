/*
 * Sleeps and wakes through the Linux futex call on the atomic's own memory. A waker must change
 * the word before it calls wake_word(): the kernel compares the word with `expected` as part of
 * going to sleep, so a change made just before the sleep is not missed.
 */
#include "platform/wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace mireudam::platform {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the system waits on a plain 32-bit word");

// The system call wants a plain pointer; the wait and wake operations used here do not write to
// the word, so dropping const is harmless.
std::uint32_t* address_of(const std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

}  // namespace

void wait_on_word(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                  std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  timespec relative{};
  // FUTEX_WAIT takes a time relative to now, with the nanoseconds below one second: 1500 ms
  // becomes tv_sec 1 and tv_nsec 500000000.
  relative.tv_sec = static_cast<time_t>(seconds.count());
  relative.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds).count());
  ::syscall(SYS_futex, address_of(word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

// The private form of the call reaches threads of this process only, and must match the private
// form used by the wait.
void wake_word(const std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, address_of(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace mireudam::platform
