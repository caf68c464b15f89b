// Reading one byte range of a file: what the page's range commands answer, so that no answer
// carries more than 16 MiB however large the file is.
// Thread rule: thread-safe; each call opens the file with its own descriptor, so it may read a
// file that another descriptor is still writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/os_error.h"
#include "util/result.h"

namespace mireudam::platform {

// The most one range answers: 16 MiB.
inline constexpr std::uint64_t kMaxRangeBytes = 16 * 1024 * 1024;

// Opens `path` for reading (a link at `path` is refused, ELOOP), takes its length N and answers
// the bytes from start = min(offset, N), count = min(length, N - start, kMaxRangeBytes), read with
// one positioned read. An offset at or past the end, or a length of 0, answers no bytes. Fails
// with the OS error of the open, the length or the read; a file that ends before count bytes
// were read (it shrank meanwhile) fails with EIO.
Result<std::string, OsError> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                             std::uint64_t length);

}  // namespace mireudam::platform
