// A stand-in for the AI command-line tools. It runs a small script, one command per line, read
// from the file named by MRD_FAKE_TOOL_SCRIPT, else (when started as "node") from its first
// argument, else from "<argv[0]>.script":
//   out TEXT            TEXT and a line feed on stdout        err TEXT    the same on stderr
//   raw HEX             the bytes of HEX on stdout             spam N      N bytes of "x" lines (99 x + LF)
//   line N              one line of N "y" bytes without LF     sleep MS
//   echo-stdin          copies stdin lines to stdout until end of input
//   record FILE         writes argv, cwd, environment and open descriptors to FILE
//   grandchild MODE MS  starts a child that sleeps MS holding stdout; MODE group, own-group, session
//   pidfile FILE        appends this process's pid and session to FILE
//   ignore-term         ignores SIGTERM                        exit CODE   signal N
//   install-self        copies this program to $HOME/.local/bin/claude (as an installer does)
//   if-arg ARG … end    the lines up to "end" run only when ARG is one of the arguments
//   read-line FILE      reads one line from stdin and appends its bytes, line feed included, to FILE
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

void write_out(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put <= 0) std::exit(3);
    at += static_cast<std::size_t>(put);
  }
}

std::string script_text(int argc, char** argv) {
  std::string path;
  if (const char* named = std::getenv("MRD_FAKE_TOOL_SCRIPT")) {
    path = named;
  } else if (std::string(argv[0]).ends_with("node") && argc > 1) {
    path = argv[1];
  } else {
    path = std::string(argv[0]) + ".script";
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void record(const std::string& file, int argc, char** argv) {
  std::ostringstream out;
  for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) != nullptr) out << "cwd " << cwd << "\n";
  for (char** entry = environ; *entry != nullptr; ++entry) out << "env " << *entry << "\n";
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
      if (entry->d_name[0] == '.') continue;
      if (std::atoi(entry->d_name) == own) continue;
      out << "fd " << entry->d_name << "\n";
    }
    ::closedir(fds);
  }
  std::ofstream(file, std::ios::binary) << out.str();
}

void grandchild(const std::string& mode, int ms) {
  const pid_t pid = ::fork();
  if (pid != 0) return;
  if (mode == "own-group") ::setpgid(0, 0);
  if (mode == "session") ::setsid();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::istringstream script(script_text(argc, argv));
  std::string line;
  while (std::getline(script, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (command == "if-arg") {
      bool present = false;
      for (int i = 1; i < argc; ++i) present = present || rest == argv[i];
      if (!present) {
        while (std::getline(script, line) && line != "end") {
        }
      }
    } else if (command == "end") {
    } else if (command == "read-line") {
      std::string bytes;
      char c = 0;
      while (::read(0, &c, 1) == 1) {
        bytes.push_back(c);
        if (c == '\n') break;
      }
      std::ofstream(rest, std::ios::app | std::ios::binary) << bytes;
    } else if (command == "out") {
      write_out(1, rest + "\n");
    } else if (command == "err") {
      write_out(2, rest + "\n");
    } else if (command == "raw") {
      std::string bytes;
      for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16)));
      }
      write_out(1, bytes);
    } else if (command == "spam") {
      long long left = std::stoll(rest);
      const std::string piece = std::string(99, 'x') + "\n";
      std::string block;
      for (int i = 0; i < 655; ++i) block += piece;
      while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<long long>(left, block.size()));
        write_out(1, block.substr(0, n));
        left -= static_cast<long long>(n);
      }
    } else if (command == "line") {
      long long left = std::stoll(rest);
      const std::string block(1 << 20, 'y');
      while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<long long>(left, block.size()));
        write_out(1, block.substr(0, n));
        left -= static_cast<long long>(n);
      }
    } else if (command == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
    } else if (command == "echo-stdin") {
      std::string input;
      while (std::getline(std::cin, input)) write_out(1, "got " + input + "\n");
    } else if (command == "record") {
      record(rest, argc, argv);
    } else if (command == "grandchild") {
      std::istringstream parts(rest);
      std::string mode;
      int ms = 0;
      parts >> mode >> ms;
      grandchild(mode, ms);
    } else if (command == "pidfile") {
      std::ofstream(rest, std::ios::app) << ::getpid() << " " << ::getsid(0) << "\n";
    } else if (command == "install-self") {
      const char* home = std::getenv("HOME");
      if (home == nullptr) return 4;
      const std::filesystem::path target = std::filesystem::path(home) / ".local" / "bin" / "claude";
      std::filesystem::create_directories(target.parent_path());
      std::filesystem::copy_file("/proc/self/exe", target,
                                 std::filesystem::copy_options::overwrite_existing);
    } else if (command == "ignore-term") {
      ::signal(SIGTERM, SIG_IGN);
    } else if (command == "exit") {
      return std::stoi(rest);
    } else if (command == "signal") {
      ::raise(std::stoi(rest));
    }
  }
  return 0;
}
