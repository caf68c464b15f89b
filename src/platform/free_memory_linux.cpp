#include <malloc.h>

#include "platform/free_memory.h"

// Under AddressSanitizer malloc and free are the sanitizer's, and glibc's arenas are never set up
// for the threads that allocate. Calling glibc's allocator settings there only disturbs its
// bookkeeping: a malloc_trim from a worker thread attaches that thread to an arena it never
// joined, and glibc aborts when the thread ends.
#if defined(__SANITIZE_ADDRESS__)
#define MIREUDAM_GLIBC_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIREUDAM_GLIBC_ALLOCATOR 0
#endif
#endif
#ifndef MIREUDAM_GLIBC_ALLOCATOR
#define MIREUDAM_GLIBC_ALLOCATOR 1
#endif

namespace mireudam::platform {

void release_free_memory() {
#if MIREUDAM_GLIBC_ALLOCATOR
  ::malloc_trim(0);
#endif
}

// glibc otherwise makes up to eight arenas per core, one taken by each new thread. The reading
// threads of the OCR engine allocate and free tens of megabytes a page; memory freed in an arena
// is reused only by the threads of that arena, so each arena grows to the largest page it ever
// saw, and which thread lands in which arena changes from run to run. With one arena every
// thread reuses what any other freed. Nothing else changes: allocation and freeing work as
// before, under the arena's lock; a thread waits only while another is inside the allocator,
// which is short beside what the threads do between calls (an OCR reading, a file, a request).
void limit_allocator_arenas() {
#if MIREUDAM_GLIBC_ALLOCATOR
  (void)::mallopt(M_ARENA_MAX, kAllocatorArenas);
#endif
}

}  // namespace mireudam::platform
