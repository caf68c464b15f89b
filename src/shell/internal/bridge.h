// The page bridge: one loopback HTTP server on 127.0.0.1 for every window and for browser tests.
// It serves the embedded page files and carries the page's calls to the core and the core's
// events back.
//
//   GET  /events                 the window's event stream (Server-Sent Events)
//   POST /invoke/<name>          a command (JSON argument object; upload_chunk: raw bytes with
//                                "x-token" and "x-offset") or a shell function ("plugin:…")
//   GET  <any other path>        a page file, HTML under the served content security policy
//
// Every request passes, in order: exactly one Host (400 for more), and it must be this server's
// own "127.0.0.1:<port>"; Origin, when sent, must be sent once and be "http://127.0.0.1:<port>"
// (403 otherwise: another or a second one); /events and /invoke need the
// window's token in "x-window-token" (401 otherwise); then the permission table of that window
// (403 "Command {} not allowed by ACL", no handler runs). Answers of /invoke: 200 with the
// result (JSON, or raw bytes for a command that answers bytes), 400 with the error value (JSON),
// 401 / 403 / 413 with a JSON sentence. Bodies and query strings are never logged.
//
// The port is kept in the data root, so the page's origin (and with it its local storage) stays
// the same from one start to the next; when that port is taken, a free one is chosen and kept.
//
// Thread rule: start() and stop() on one thread; everything else from any thread. Calls wait on
// the server's threads (there are many, so minutes-long commands do not hold up short ones).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_shell.h"
#include "shell/internal/event_streams.h"
#include "shell/internal/shell_functions.h"
#include "shell/internal/window_tokens.h"
#include "shell/page_files.h"
#include "util/result.h"

namespace mireudam::util {
class RandomSource;
}

namespace mireudam::shell {

inline constexpr std::string_view kWindowTokenHeader = "x-window-token";
inline constexpr std::size_t kJsonBodyLimit = 32 * 1024 * 1024;
inline constexpr std::size_t kChunkBodyLimit = 8 * 1024 * 1024 + 64 * 1024;

struct BridgeOptions {
  // Where the port is kept; empty: a free port each time, nothing kept.
  std::filesystem::path port_file;
  const PageTable* page = nullptr;  // null: embedded_page()
  // Server threads. An open event stream holds one, but a window keeps only one stream, so the
  // streams never hold more than one thread per window and the rest stay with the calls.
  std::size_t threads = 96;
};

// When MRD_BRIDGE_TOKENS names a file: writes {"port":…,"tokens":{"main":…,"memo":…},"pid":…}
// to it (0600), for the tests that drive the program from outside (the process id lets them
// follow a restart). Fails with "창 열쇠 파일을 쓰지 못했어요: {}".
inline constexpr const char* kTokensFileVariable = "MRD_BRIDGE_TOKENS";
class Bridge;
Result<void> write_bridge_tokens_file(const Bridge& bridge);

// <data root>/bridge-port.txt
std::filesystem::path bridge_port_file(const std::filesystem::path& data_root);

class Bridge {
 public:
  // `events`, `functions` and `random` must outlive the bridge; the events are the shell's, made
  // before the bridge because the state sends to them from its start. The command handler may
  // be empty (every command then answers 400).
  Bridge(shell::InvokeHandler commands, EventStreams& events, DesktopFunctions& functions,
         util::RandomSource& random, BridgeOptions options = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Binds and starts serving. Fails with "화면 연결을 열지 못했어요: {}".
  Result<void> start();
  // Ends the event streams and the idle connections, answers waiting calls with 503 and joins
  // the server's threads.
  void stop();

  int port() const { return port_; }
  const WindowTokens& tokens() const { return tokens_; }
  // The address a desktop window opens: "http://127.0.0.1:<port>/index.html" (memo:
  // "…/index.html?window=memo"), with "#token=<token>&shell=desktop" (the page then zooms
  // through the window instead of itself).
  std::string window_url(std::string_view label) const;

 private:
  class Server;

  // Fixed after construction
  WindowTokens tokens_;
  BridgeOptions options_;
  EventStreams& events_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
};

}  // namespace mireudam::shell
