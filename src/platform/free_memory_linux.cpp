#include <malloc.h>

#include "platform/free_memory.h"

namespace mireudam::platform {

void release_free_memory() { ::malloc_trim(0); }

// glibc otherwise makes up to eight arenas per core, one taken by each new thread. The reading
// threads of the OCR engine allocate and free tens of megabytes a page; memory freed in an arena
// is reused only by the threads of that arena, so each arena grows to the largest page it ever
// saw, and which thread lands in which arena changes from run to run. With one arena every
// thread reuses what any other freed. Nothing else changes: allocation and freeing work as
// before, under the arena's lock; a thread waits only while another is inside the allocator,
// which is short beside what the threads do between calls (an OCR reading, a file, a request).
void limit_allocator_arenas() { (void)::mallopt(M_ARENA_MAX, kAllocatorArenas); }

}  // namespace mireudam::platform
