// Reading the pipes of a child process, one chunk at a time. Any thread; one reader per pipe.
#pragma once

#include <cstddef>
#include <span>

namespace mireudam::platform {

// Reads what has come on `fd` into `buffer`, waiting until bytes come. The number of bytes read;
// 0 at the end of the stream or on a read error. Interrupted reads are resumed.
std::size_t read_pipe_chunk(int fd, std::span<char> buffer);

// The same, and also 0 as soon as `stop` becomes readable (a wake-up pipe) while it waits, or
// when waiting fails.
std::size_t read_pipe_chunk_until(int fd, int stop, std::span<char> buffer);

}  // namespace mireudam::platform
