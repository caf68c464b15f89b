// Handing memory the program no longer uses back to the operating system, and keeping the
// allocator from holding large freed blocks apart per thread. A large read (a workbook of many
// rows) leaves its freed pages with the allocator, which otherwise keeps them for the process's
// whole life; and a reading thread that frees a page picture leaves it in its own arena, where no
// other thread reuses it. Thread-safe, except where a function says otherwise.
#pragma once

namespace mireudam::platform {

// Returns the allocator's free pages to the system; never fails (a no-op where unsupported).
void release_free_memory();

// Blocks of this size and up are mapped from the system for each request and unmapped when freed.
inline constexpr int kDirectMapBytes = 256 * 1024;

// Maps every block of kDirectMapBytes and up directly, for the whole process, so that no arena
// keeps a freed page picture; smaller blocks stay in the threads' own arenas. Call in main before
// any thread exists; a no-op where the allocator has no such setting (the sanitizers' own).
void map_large_blocks_directly();

}  // namespace mireudam::platform
