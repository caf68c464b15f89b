/*
 * Starts POSIX threads directly, which allows a stack size to be chosen. The two ways of starting
 * differ in who owns the body: the joining call lends its own parameter to the thread, while the
 * detached call hands over a heap copy that the thread deletes.
 */
#include <pthread.h>

#include <memory>

#include "platform/thread.h"

namespace mireudam::platform {
namespace {

void* run_body(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return nullptr;
}

// Takes ownership at once, so the function object and what it captured are destroyed when the body
// is done.
void* run_owned_body(void* argument) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

}  // namespace

Result<void, OsError> run_on_thread_with_stack(std::size_t stack_bytes,
                                               std::function<void()> body) {
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    return fail(os_error_from_errno(error));
  }
  // The pthread calls return their error code instead of setting errno. A size the system refuses,
  // such as one below its minimum, skips the creation and is reported after the attributes are
  // destroyed.
  int error = ::pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  // Passing the address of a parameter works only because pthread_join() below keeps this frame
  // alive until the thread has ended.
  if (error == 0) error = ::pthread_create(&thread, &attributes, &run_body, &body);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return fail(os_error_from_errno(error));
  ::pthread_join(thread, nullptr);
  return {};
}

Result<void, OsError> start_detached_thread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread{};
  if (const int error = ::pthread_create(&thread, nullptr, &run_owned_body, owned.get());
      error != 0) {
    // No thread exists here, so `owned` still deletes the body.
    return fail(os_error_from_errno(error));
  }
  owned.release();  // the thread owns it now
  ::pthread_detach(thread);
  return {};
}

}  // namespace mireudam::platform
