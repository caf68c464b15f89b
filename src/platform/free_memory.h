// Handing memory the program no longer uses back to the operating system, and keeping the
// allocator from holding freed memory apart per thread. A large read (a workbook of many rows)
// leaves its freed pages with the allocator, which otherwise keeps them for the process's whole
// life; and a reading thread that frees what it allocated leaves it in its own arena, where no
// other thread reuses it. Thread-safe, except where a function says otherwise.
#pragma once

namespace mireudam::platform {

// Returns the allocator's free pages to the system; never fails (a no-op where unsupported).
void release_free_memory();

// The allocator arenas the process keeps, shared by all its threads.
inline constexpr int kAllocatorArenas = 1;

// Caps the allocator at kAllocatorArenas arenas for the whole process. Call in main before any
// thread exists; a no-op where the allocator has no such setting (the sanitizers' own).
void limit_allocator_arenas();

}  // namespace mireudam::platform
