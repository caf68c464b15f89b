// The data-folder lock: <root>/app.lock, locked exclusively for the life of the process, so a
// second copy of the program never works on the same data root. The file's content is never
// read or written; a file left by an ended process is simply locked again.
// One thread: taken once at start-up on the main thread.
#pragma once

#include "storage/data_paths.h"
#include "platform/file_lock.h"
#include "util/result.h"

namespace mireudam::storage {

// Opens and locks <root>/app.lock. Fails with "잠금 파일을 열 수 없습니다: {lock file} ({error})",
// "미르담이 이미 이 자료 폴더({root})를 쓰고 있습니다. 열려 있는 창을 쓰거나, 그 창을 닫은 뒤
// 다시 실행해 주세요." when another holder has it, or "잠금 파일을 잠글 수 없습니다: {lock file}
// ({error})". The caller keeps the lock until the process ends.
Result<platform::FileLock> lock_data_folder(const DataPaths& paths);

}  // namespace mireudam::storage
