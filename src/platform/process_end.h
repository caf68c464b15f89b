// Ending the process at once, from any thread: no static destructors and no exit handlers run,
// so a thread that still holds a lock cannot hold up the end. The log writes each line straight
// to its file, so nothing written before is lost.
#pragma once

namespace mireudam::platform {

[[noreturn]] void end_process_now(int exit_code);

}  // namespace mireudam::platform
