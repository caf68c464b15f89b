// A 32-bit word that threads can sleep on until another thread changes it and wakes them: the
// system's own wait primitive, without a lock or a condition variable between the two threads,
// so a waker's call is one system call and a woken thread runs at once.
// Thread rule: thread-safe; the word must outlive every wait and wake on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace mireudam::platform {

// Sleeps while `word` holds `expected`, at most `limit`; returns early, without telling why, when
// woken, when the word already differs, or on a signal. The caller looks at the word again.
void wait_on_word(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                  std::chrono::milliseconds limit);

// Wakes every thread sleeping on `word`.
void wake_word(const std::atomic<std::uint32_t>& word);

}  // namespace mireudam::platform
