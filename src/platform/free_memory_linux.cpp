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

// glibc serves a block below its mapping threshold from the calling thread's arena (up to eight
// per core), and it raises that threshold to the largest mapped block freed so far. The page
// readings on many threads allocate and free pictures of several megabytes: under a raised
// threshold each arena keeps the largest pictures its threads ever freed, and which thread lands
// in which arena changes from run to run, so memory grew with the pages read. A fixed threshold
// maps every picture apart and returns it when freed. The threads keep their own arenas for
// everything smaller: one arena shared by all (tried before) made the start's readers of the
// data folder wait on each other's allocations for most of the load.
void map_large_blocks_directly() {
#if MIREUDAM_GLIBC_ALLOCATOR
  (void)::mallopt(M_MMAP_THRESHOLD, kDirectMapBytes);
#endif
}

}  // namespace mireudam::platform
