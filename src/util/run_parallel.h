// Runs a numbered batch of independent tasks on a few threads, for work that one call splits up
// (reading a data folder, checking a class's texts) rather than work posted to a pool.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace mireudam::util {

// Runs task(0) ... task(count - 1) on up to `threads` threads, this one included, and returns
// when all are done. Tasks are handed out in order, one at a time, so uneven tasks still share
// the threads. When a task throws, no further task starts and the first exception is thrown
// here once every thread has stopped, as it would be on one thread.
template <class Task>
void run_parallel(std::size_t count, unsigned threads, const Task& task) {
  const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), count);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failure_mu;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) task(i);
    } catch (...) {
      next = count;
      std::lock_guard lock(failure_mu);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) helpers.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace mireudam::util
