// Desktop: what the window commands (window_control, memo_close, desktop_status) ask of the
// desktop shell. The shell implements it and marshals every call onto its own event-loop thread;
// without a desktop (headless runs, tests) no_desktop() answers that windows are not available.
// Thread rule: implementations are thread-safe; command tasks call them, never under the
// store's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::dispatch {

// The quick-note shortcut as the settings sheet shows it: the registered text ("" when none) and
// the last registration or parse error.
struct DesktopStatus {
  std::string shortcut;
  std::optional<std::string> shortcut_error;
};

// The sentence of a window function asked for where there is no desktop window.
inline constexpr std::string_view kNoDesktopSentence = "데스크톱 창에서만 할 수 있어요.";

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Each fails with the shell's reason (a missing window included).
  virtual Result<void> hide_window(std::string_view label) = 0;
  virtual Result<bool> is_fullscreen(std::string_view label) = 0;
  virtual Result<void> set_fullscreen(std::string_view label, bool fullscreen) = 0;
  virtual Result<void> set_zoom(std::string_view label, double factor) = 0;
  // The system's print dialog over the window's page; returns once it is closed and the pages
  // it printed have been handed on (a cancelled dialog is no failure).
  virtual Result<void> print(std::string_view label) = 0;
  // Ends the program with exit code 0, also while a quit timer waits. Returns at once.
  virtual void quit() = 0;
  virtual DesktopStatus status() = 0;
};

// No windows: every window function fails with kNoDesktopSentence, quit does nothing, the
// status has no shortcut.
Desktop& no_desktop();

}  // namespace mireudam::dispatch
