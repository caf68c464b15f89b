// The desktop shell, as the start-up sees it. Its GTK implementation lives in a module of its own,
// mireudam_desktop.so beside the program, loaded only when the program opens windows: a headless
// start then loads none of the desktop libraries (GTK, WebKitGTK, the tray indicator, keybinder).
// The module runs on the program's own core (the program exports the core's symbols to it), so
// the core's state exists once in the process.
// Thread rule: load and configure on the main thread, which becomes the GTK thread.
#pragma once

#include <memory>

#include "shell/app_shell.h"
#include "util/result.h"

namespace mireudam::shell {

class DesktopShell : public Shell {
 public:
  // The setup step's desktop part: tray, shortcut and the hidden quick-note window.
  virtual Result<void> setup_desktop(AppHandle& app) = 0;
  // The quick-note window shown and focused (the shortcut, the tray's item).
  virtual void open_memo(AppHandle& app) = 0;
  // The main window shown and brought forward (a second start, the tray's item).
  virtual void show_main(AppHandle& app) = 0;
};

// The module's file, in the program's folder, and its one entry: a new desktop shell, owned by
// the caller.
inline constexpr const char* kDesktopModuleFile = "mireudam_desktop.so";
inline constexpr const char* kDesktopModuleEntry = "mireudam_new_desktop_shell";
using DesktopModuleEntry = DesktopShell* (*)();

// Whether a display is there to open windows on ($DISPLAY or $WAYLAND_DISPLAY set).
bool display_available();

// The desktop shell made by the module beside the running program. Fails, when the module is
// missing or does not fit the program, with "데스크톱 창 모듈을 불러오지 못했습니다({path}): {why}".
Result<std::unique_ptr<DesktopShell>> load_desktop_shell();

}  // namespace mireudam::shell
