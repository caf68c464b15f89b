#include <malloc.h>

#include "platform/free_memory.h"

namespace mireudam::platform {

void release_free_memory() { ::malloc_trim(0); }

// glibc otherwise makes up to eight arenas per core, one taken by each new thread. The reading
// threads of the OCR engine allocate and free tens of megabytes a page; memory freed in one
// thread's arena is reused by no other, so every arena grows to the largest page it ever saw.
// With a few arenas the freed memory is shared. Nothing else changes: each arena keeps its own
// lock, a new thread is given one that is free at that moment, and a thread waits only while
// another thread of its arena is inside the allocator.
void limit_allocator_arenas() { (void)::mallopt(M_ARENA_MAX, kAllocatorArenas); }

}  // namespace mireudam::platform
