#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "platform/program_start.h"

namespace mireudam::platform {
namespace {

// Only async-signal-safe calls below: they run in the child of a multi-threaded process.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

[[noreturn]] void report_and_exit(int pipe_fd, int error_number) {
  write_all(pipe_fd, reinterpret_cast<const char*>(&error_number), sizeof error_number);
  ::_exit(127);
}

std::vector<char*> argument_vector(const std::string& first, std::span<const std::string> rest) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(first.c_str()));
  for (const std::string& argument : rest) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Forks twice with a new session in between and runs `become` in the grandchild, which must
// execute the program or report the errno through the pipe. Everything `become` uses is
// prepared before the fork. Returns what the grandchild reported, or success when the pipe
// closed on the execution without a word.
Result<void, OsError> start_detached(const std::function<void(int report)>& become) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(last_os_error());

  const pid_t child = ::fork();
  if (child < 0) {
    const OsError error = last_os_error();
    ::close(report[0]);
    ::close(report[1]);
    return fail(error);
  }
  if (child == 0) {
    ::close(report[0]);
    // The first child leaves at once, so the program is adopted by the system and never
    // waits as our zombie; the second one becomes the program.
    if (::setsid() < 0) report_and_exit(report[1], errno);
    const pid_t program_pid = ::fork();
    if (program_pid < 0) report_and_exit(report[1], errno);
    if (program_pid > 0) ::_exit(0);
    // Whatever a library of ours opened without close-on-exec stays behind too; the report
    // pipe already closes on the execution.
    (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    become(report[1]);
    report_and_exit(report[1], errno);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error))
    return fail(os_error_from_errno(child_error));
  if (got < 0) return fail(last_os_error());
  return {};
}

}  // namespace

Result<void, OsError> start_detached_program(const std::filesystem::path& executable,
                                             std::span<const std::string> arguments,
                                             const std::filesystem::path& working_folder) {
  const std::string program = executable.string();
  const std::string folder = working_folder.string();
  std::vector<char*> argv = argument_vector(program, arguments);
  return start_detached([&](int report) {
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) report_and_exit(report, errno);
    ::execve(program.c_str(), argv.data(), environ);
  });
}

Result<void, OsError> start_program_from_bytes(std::string_view program,
                                               std::span<const std::string> arguments,
                                               std::string_view name) {
  const std::string program_name(name);
  std::vector<char*> argv = argument_vector(program_name, arguments);
  return start_detached([&](int report) {
    // Not close-on-exec: a script's interpreter opens its program through /dev/fd.
    const int memory = ::memfd_create("mireudam-installer", 0);
    if (memory < 0) report_and_exit(report, errno);
    if (!write_all(memory, program.data(), program.size())) report_and_exit(report, errno);
    ::fexecve(memory, argv.data(), environ);
  });
}

}  // namespace mireudam::platform
