// A stand-in for the AI command-line tools. It runs a small script, one command per line, read
// from the file named by MRD_FAKE_TOOL_SCRIPT, else (when started as "node") from its first
// argument, else from "<argv[0]>.script":
//   out TEXT            TEXT and a line feed on stdout        err TEXT    the same on stderr
//   raw HEX             the bytes of HEX on stdout             spam N      N bytes of "x" lines (99 x + LF)
//   line N              one line of N "y" bytes without LF     sleep MS
//   echo-stdin          copies stdin lines to stdout until end of input
//   wait-file FILE      waits until FILE exists (a minute at most): the test's release
//   record FILE         writes argv, cwd, environment and open descriptors to FILE
//   grandchild MODE MS  starts a child that sleeps MS holding stdout; MODE group, own-group, session
//   pidfile FILE        appends this process's pid and session to FILE
//   ignore-term         ignores SIGTERM                        exit CODE   signal N
//   install-self        copies this program to $HOME/.local/bin/claude (as an installer does)
//   read-stdin          reads all of standard input (kept for the calls log)
//   read-line [FILE]    reads one line of standard input (kept for the calls log) and appends
//                       its bytes, line feed included, to FILE when one is named
//   if-arg ARG … end    the lines up to "end" run only when ARG is one of the arguments
//   on-call N … end     the lines up to "end" run only in the Nth invocation of this program
//                       (counted in "<argv[0]>.count" by the invocations that reach an
//                       "on-call" line), so one script answers a sequence
//   write-o TEXT        writes TEXT to the file named after "-o"    write-o-hex HEX   its bytes
//   log                 appends this invocation's line to the calls log now
//   stamp FILE          appends the monotonic clock's reading (nanoseconds, the clock the
//                       parent's steady clock reads too) as one line to FILE
//   mcp-init            finds the run's tool server as the real tools do (see fake_mcp_client.h),
//                       sends initialize and the initialized notice, keeps the session id
//   mcp-list            tools/list                         mcp-delete   ends the session (DELETE)
//   mcp-call NAME JSON  tools/call of NAME with the arguments JSON (not sent when Codex's
//                       enabled_tools leaves NAME out)
//   mcp-parallel N NAME JSON   N such calls on N connections at once
//   mcp-call-nowait NAME JSON  sends such a call and goes on without waiting for its answer
//   mcp-raw JSON        POSTs JSON as it is
//   case WORD…          starts a block run only when the arguments (after node's script) begin
//                       with these words; "case *" matches any. The first matching block runs,
//                       the lines before the first "case" always run.
// "@NONCE@" in the text of out and write-o lines becomes the six characters after the last
// "<<<MRD:BEGIN:" of the standard input read so far (a prompt's nonce), so a script can answer
// in the markers of a prompt it has not seen yet.
// Every invocation appends one JSON line to "<argv[0]>.calls": argv, cwd, environment, the
// standard input read (base64), the files of the working folder and of its parent (names and
// base64 contents), pid, process group, the grandchild's pid and every MCP exchange (method,
// target, request headers and body, status, answer headers and body; bodies in base64). Without a "log" command the
// line is written when the script ends, exits or raises its signal. The files named after
// "--mcp-config" and "--system-prompt-file" are kept too ("argFiles": bytes, mode, folder mode).
#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_mcp_client.h"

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

std::string base64(const std::string& bytes) {
  static const char* const kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(n >> shift) & 63]);
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
  }
  return out;
}

// A JSON string; bytes that are not ASCII are written as they are (the tests read them back as
// base64 where exact bytes matter).
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// The first 4 MiB of a regular file (a run folder's files are small, its page pictures a few
// hundred KiB; anything else is not read).
std::string read_start(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(4 << 20, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// {"name": {"folder": true} or {"base64": "…"}} for every entry of `folder`.
std::string listing(const std::filesystem::path& folder) {
  std::string out = "{";
  std::error_code error;
  bool first = true;
  // Only a handful of entries matter (a run folder's); a tool started elsewhere lists few.
  int listed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (++listed > 64) break;
    if (!first) out += ",";
    first = false;
    out += quoted(entry.path().filename().string()) + ":";
    if (entry.is_symlink() || !entry.is_regular_file()) {
      out += "{\"folder\":" + std::string(entry.is_directory() ? "true" : "false") + "}";
    } else {
      out += "{\"base64\":" + quoted(base64(read_start(entry.path()))) + "}";
    }
  }
  return out + "}";
}

struct Call {
  std::string stdin_bytes;
  pid_t grandchild = 0;
  bool logged = false;
  std::optional<fake_tool::FakeMcpClient> mcp;
  int next_id = 1;
};

// {"--flag": {"path", "base64", "mode", "folderMode"}} for the files named after those flags.
std::string argument_files(int argc, char** argv) {
  std::string out = "{";
  bool first = true;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string flag = argv[i];
    if (flag != "--mcp-config" && flag != "--system-prompt-file") continue;
    const std::filesystem::path path = argv[i + 1];
    struct stat file {};
    struct stat folder {};
    const bool has_file = ::lstat(path.c_str(), &file) == 0;
    const bool has_folder = ::lstat(path.parent_path().c_str(), &folder) == 0;
    if (!first) out += ",";
    first = false;
    out += quoted(flag) + ":{\"path\":" + quoted(path.string());
    out += ",\"base64\":" + quoted(base64(has_file ? read_start(path) : std::string()));
    out += ",\"mode\":" + std::to_string(has_file ? (file.st_mode & 07777) : 0);
    out += ",\"folderMode\":" + std::to_string(has_folder ? (folder.st_mode & 07777) : 0) + "}";
  }
  return out + "}";
}

void log_call(Call& call, int argc, char** argv) {
  if (call.logged) return;
  call.logged = true;
  std::string line = "{\"argv\":[";
  for (int i = 0; i < argc; ++i) line += (i ? "," : "") + quoted(argv[i]);
  line += "],\"env\":[";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    line += (entry == environ ? "" : ",") + quoted(*entry);
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  line += "],\"cwd\":" + quoted(cwd.string());
  line += ",\"stdin\":" + quoted(base64(call.stdin_bytes));
  line += ",\"files\":" + listing(cwd);
  line += ",\"parentFiles\":" + listing(cwd.parent_path());
  line += ",\"argFiles\":" + argument_files(argc, argv);
  line += ",\"pid\":" + std::to_string(::getpid());
  line += ",\"pgid\":" + std::to_string(::getpgid(0));
  line += ",\"grandchild\":" + std::to_string(call.grandchild);
  const nlohmann::json exchanges = call.mcp ? call.mcp->log() : nlohmann::json::array();
  line += ",\"mcp\":" + exchanges.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}\n";
  std::ofstream(std::string(argv[0]) + ".calls", std::ios::app | std::ios::binary) << line;
}

// The arguments after the program (and after node's script).
std::vector<std::string> own_args(int argc, char** argv) {
  int first = std::string(argv[0]).ends_with("node") ? 2 : 1;
  std::vector<std::string> args;
  for (int i = first; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

bool case_matches(const std::string& words, const std::vector<std::string>& args) {
  std::istringstream in(words);
  std::string word;
  std::size_t at = 0;
  while (in >> word) {
    if (word == "*") return true;
    if (at >= args.size() || args[at] != word) return false;
    ++at;
  }
  return true;
}

// The lines to run: those before the first "case", then the first matching block.
std::vector<std::string> chosen_lines(const std::string& script, int argc, char** argv) {
  const std::vector<std::string> args = own_args(argc, argv);
  std::istringstream in(script);
  std::vector<std::string> lines;
  std::string line;
  enum { kCommon, kSkipping, kTaking, kDone } state = kCommon;
  while (std::getline(in, line)) {
    if (line.rfind("case ", 0) == 0) {
      if (state == kTaking) state = kDone;
      if (state == kDone) continue;
      state = case_matches(line.substr(5), args) ? kTaking : kSkipping;
      continue;
    }
    if (state == kCommon || state == kTaking) lines.push_back(line);
  }
  return lines;
}

std::string output_file(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "-o") return argv[i + 1];
  }
  return {};
}

// This invocation's number, from 1, counted in "<argv[0]>.count" (invocations run one by one).
int invocation_number(char** argv) {
  const std::string counter = std::string(argv[0]) + ".count";
  int before = 0;
  std::ifstream(counter) >> before;
  std::ofstream(counter, std::ios::trunc) << before + 1;
  return before + 1;
}

std::string with_nonce(std::string text, const std::string& stdin_bytes) {
  const std::string marker = "<<<MRD:BEGIN:";
  const std::size_t at = stdin_bytes.rfind(marker);
  const std::string nonce =
      at == std::string::npos ? std::string() : stdin_bytes.substr(at + marker.size(), 6);
  for (std::size_t found = text.find("@NONCE@"); found != std::string::npos;
       found = text.find("@NONCE@", found + nonce.size())) {
    text.replace(found, 7, nonce);
  }
  return text;
}

pid_t grandchild(const std::string& mode, int ms) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (mode == "own-group") ::setpgid(0, 0);
  if (mode == "session") ::setsid();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  ::_exit(0);
}

std::string hex_bytes(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string tool_call(int id, const std::string& name, const std::string& arguments) {
  nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}};
  request["params"] = {{"name", name},
                       {"arguments", nlohmann::json::parse(arguments, nullptr, false)}};
  return request.dump();
}

void mcp_command(Call& call, const std::string& command, const std::string& rest, int argc,
                 char** argv) {
  if (!call.mcp) call.mcp.emplace(own_args(argc, argv));
  fake_tool::FakeMcpClient& client = *call.mcp;
  if (!client.found()) {
    write_out(2, "no tool server in the arguments\n");
    return;
  }
  std::istringstream words(rest);
  if (command == "mcp-init") {
    client.initialize();
  } else if (command == "mcp-list") {
    client.post(R"({"jsonrpc":"2.0","id":)" + std::to_string(call.next_id++) +
                R"(,"method":"tools/list"})");
  } else if (command == "mcp-call-nowait") {
    std::string name;
    words >> name;
    std::string arguments;
    std::getline(words, arguments);
    const std::string body = tool_call(call.next_id++, name, arguments);
    std::thread([&client, body] { client.post(body); }).detach();
    // The request is on its way before the script goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else if (command == "mcp-call" || command == "mcp-parallel") {
    int count = 1;
    if (command == "mcp-parallel") words >> count;
    std::string name;
    words >> name;
    std::string arguments;
    std::getline(words, arguments);
    if (!client.offers(name)) {
      write_out(2, "tool not offered: " + name + "\n");
      return;
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      const std::string body = tool_call(call.next_id++, name, arguments);
      threads.emplace_back([&client, body] { client.post(body); });
    }
    for (auto& thread : threads) thread.join();
  } else if (command == "mcp-raw") {
    client.post(rest);
  } else if (command == "mcp-delete") {
    client.remove();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Call call;
  const std::vector<std::string> lines = chosen_lines(script_text(argc, argv), argc, argv);
  std::optional<int> number;  // counted only when a script asks, so other runs leave no file
  for (std::size_t at = 0; at < lines.size(); ++at) {
    std::istringstream words(lines[at]);
    std::string command;
    words >> command;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (command == "if-arg") {
      bool present = false;
      for (int i = 1; i < argc; ++i) present = present || rest == argv[i];
      if (!present) {
        while (at + 1 < lines.size() && lines[at + 1] != "end") ++at;
      }
    } else if (command == "on-call") {
      if (!number) number = invocation_number(argv);
      if (std::stoi(rest) != *number) {
        while (at + 1 < lines.size() && lines[at + 1] != "end") ++at;
      }
    } else if (command == "end") {
    } else if (command == "read-line") {
      // Byte by byte, so nothing after the line is taken from the pipe.
      std::string bytes;
      char c = 0;
      while (::read(0, &c, 1) == 1) {
        bytes.push_back(c);
        if (c == '\n') break;
      }
      call.stdin_bytes += bytes;
      if (!rest.empty()) std::ofstream(rest, std::ios::app | std::ios::binary) << bytes;
    } else if (command == "out") {
      write_out(1, with_nonce(rest, call.stdin_bytes) + "\n");
    } else if (command == "err") {
      write_out(2, rest + "\n");
    } else if (command == "raw") {
      write_out(1, hex_bytes(rest));
    } else if (command == "read-stdin") {
      std::stringstream input;
      input << std::cin.rdbuf();
      call.stdin_bytes += input.str();
    } else if (command == "write-o" || command == "write-o-hex") {
      const std::string bytes =
          command == "write-o" ? with_nonce(rest, call.stdin_bytes) : hex_bytes(rest);
      std::ofstream(output_file(argc, argv), std::ios::binary) << bytes;
    } else if (command == "log") {
      log_call(call, argc, argv);
    } else if (command == "stamp") {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::ofstream(rest, std::ios::app)
          << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << "\n";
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
    } else if (command == "wait-file") {
      // A test releases the tool by making the file; a minute at most.
      for (int i = 0; i < 12000 && !std::filesystem::exists(rest); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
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
      call.grandchild = grandchild(mode, ms);
    } else if (command == "pidfile") {
      std::ofstream(rest, std::ios::app) << ::getpid() << " " << ::getsid(0) << "\n";
    } else if (command == "install-self") {
      const char* home = std::getenv("HOME");
      if (home == nullptr) return 4;
      const std::filesystem::path target = std::filesystem::path(home) / ".local" / "bin" / "claude";
      std::filesystem::create_directories(target.parent_path());
      std::filesystem::copy_file("/proc/self/exe", target,
                                 std::filesystem::copy_options::overwrite_existing);
    } else if (command.rfind("mcp-", 0) == 0) {
      mcp_command(call, command, rest, argc, argv);
    } else if (command == "ignore-term") {
      ::signal(SIGTERM, SIG_IGN);
    } else if (command == "exit") {
      log_call(call, argc, argv);
      return std::stoi(rest);
    } else if (command == "signal") {
      log_call(call, argc, argv);
      ::raise(std::stoi(rest));
    }
  }
  log_call(call, argc, argv);
  return 0;
}
