// The log file of a data root: <logs>/app.log, UTF-8, one line per event, always appended to.
// At start a file larger than 5 MiB becomes app.log.1 (replacing the previous one), so one
// run's lines stay in one file however large it grows. The filter comes from MRD_LOG, else the
// default filter. init_logging also installs the panic hook log_panic.
// One thread: init_logging runs once on the main thread at start-up, before other threads log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/log_backend.h"

namespace mireudam::base {

// Files larger than this are rotated at start.
inline constexpr std::uint64_t kLogRotationLimit = 5 * 1024 * 1024;

// Rotates and opens <logs_dir>/app.log, installs it with the filter of MRD_LOG as the process's
// log output and then installs log_panic. When the file cannot be opened nothing is installed
// and the program runs without a log. When an output is installed already it is kept.
void init_logging(const std::filesystem::path& logs_dir);

// The steps of init_logging before installation, for tests: renames `log_file` to
// "<name>.1" when it is larger than kLogRotationLimit (a failure is silent), then opens it for
// appending. Nothing when it cannot be opened.
void rotate_log_file(const std::filesystem::path& log_file);
std::shared_ptr<const log::Output> open_log_output(const std::filesystem::path& log_file,
                                                   log::Filter filter);

// The panic hook: writes the error event "패닉: 위치 {}" with the panic's location (never its
// message), target mireudam, then calls the hook that was installed before it.
void log_panic();

}  // namespace mireudam::base
