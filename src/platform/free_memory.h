// Handing memory the program no longer uses back to the operating system. A large read (a
// workbook of many rows) leaves its freed pages with the allocator, which otherwise keeps them
// for the process's whole life. Thread-safe.
#pragma once

namespace mireudam::platform {

// Returns the allocator's free pages to the system; never fails (a no-op where unsupported).
void release_free_memory();

}  // namespace mireudam::platform
