/*
 * Picks a terminal to run a command in, and carries a program's exit code back through a status
 * file. The file must be created first, since both sides open it without O_CREAT. The wrapper
 * locks it, writes to it and runs the program; the waiter polls for the first text, then blocks on
 * a shared lock and parses the code.
 */
#include "platform/console_window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <thread>

extern char** environ;

namespace mireudam::platform {

namespace {

std::optional<std::filesystem::path> on_path(std::string_view path_env, std::string_view name) {
  std::size_t at = 0;
  // With "/a:/b" (size 5) the passes start at 0 and 3, then `at` becomes 6 and the loop ends, so
  // substr never starts past the end.
  while (at <= path_env.size()) {
    std::size_t end = path_env.find(':', at);
    if (end == std::string_view::npos) end = path_env.size();
    const std::string_view folder = path_env.substr(at, end - at);
    if (!folder.empty() && folder.front() == '/') {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::string read_status(int fd) {
  std::string text;
  char buffer[64];
  // The waiter polls through one descriptor, so each read has to go back to the start or it would
  // miss text already read.
  if (::lseek(fd, 0, SEEK_SET) < 0) return text;
  while (text.size() < 256) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

std::optional<TerminalCommand> choose_terminal(std::string_view path_env, std::string_view title,
                                               const std::vector<std::string>& inner) {
  auto with_inner = [&inner](std::filesystem::path program, std::vector<std::string> args) {
    args.insert(args.end(), inner.begin(), inner.end());
    return TerminalCommand{std::move(program), std::move(args)};
  };
  if (auto found = on_path(path_env, "x-terminal-emulator")) {
    return with_inner(*found, {"-T", std::string(title), "-e"});
  }
  struct Fallback {
    std::string_view name;
    std::vector<std::string> args;
  };
  // The options that come first keep the started process alive until its window is done, instead
  // of handing the window to a server. The last option must stay last, because the inner command
  // is appended right after it.
  const std::vector<Fallback> fallbacks = {
      {"gnome-terminal", {"--wait", "--"}},
      {"konsole", {"--nofork", "-e"}},
      {"xfce4-terminal", {"--disable-server", "-x"}},
      {"xterm", {"-e"}},
  };
  for (const Fallback& fallback : fallbacks) {
    if (auto found = on_path(path_env, fallback.name)) return with_inner(*found, fallback.args);
  }
  return std::nullopt;
}

Result<void, OsError> create_console_status_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(last_os_error());
  ::close(fd);
  return {};
}

Result<int, OsError> run_console_program(const std::filesystem::path& status_file,
                                         const std::filesystem::path& program,
                                         const std::vector<std::string>& args) {
  const int fd = ::open(status_file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(last_os_error());
  // Lock before text: the waiter takes any text as a sign that the lock is held. In the other
  // order it could get its shared lock early, find no code and answer 1.
  if (::flock(fd, LOCK_EX) != 0 || !write_all(fd, "running\n")) {
    const OsError error = last_os_error();
    ::close(fd);
    return fail(error);
  }
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const OsError error = last_os_error();
    ::close(fd);
    return fail(error);
  }
  // The child shares the locked open file, but O_CLOEXEC closes its copy at execve, so a process
  // the tool leaves behind cannot hold the lock. A failed execve shows up as exit code 127.
  if (pid == 0) {
    ::execve(argv.front(), argv.data(), environ);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  (void)write_all(fd, "exit " + std::to_string(code) + "\n");
  ::close(fd);
  return code;
}

int wait_console_status(const std::filesystem::path& status_file,
                        std::chrono::milliseconds start_grace) {
  const int fd = ::open(status_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 1;
  const auto give_up = std::chrono::steady_clock::now() + start_grace;
  // The grace period covers only the wait for the first text; after that the lock wait has no
  // limit.
  while (read_status(fd).empty()) {
    if (std::chrono::steady_clock::now() >= give_up) {
      ::close(fd);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The wrapper holds its lock from before "running" until after the code.
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  // Read again, as the text seen while polling may have been only "running".
  const std::string text = read_status(fd);
  ::close(fd);
  const std::size_t at = text.find("exit ");
  if (at == std::string::npos) return 1;
  int code = 1;
  const char* first = text.data() + at + 5;
  // For "running\nexit 3\n", `at` is 8 and parsing starts at 13, giving 3. Without digits after
  // "exit " the answer is 1.
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), code);
  return error == std::errc() && end != first ? code : 1;
}

}  // namespace mireudam::platform
