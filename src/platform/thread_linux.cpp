#include <pthread.h>

#include "platform/thread.h"

namespace mireudam::platform {
namespace {

void* run_body(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

Result<void, OsError> run_on_thread_with_stack(std::size_t stack_bytes,
                                               std::function<void()> body) {
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    return fail(os_error_from_errno(error));
  }
  int error = ::pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) error = ::pthread_create(&thread, &attributes, &run_body, &body);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return fail(os_error_from_errno(error));
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace mireudam::platform
