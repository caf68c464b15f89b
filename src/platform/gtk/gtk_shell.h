// The desktop shell on Linux: GTK 3 windows showing the page bridge's pages in WebKitGTK, a tray
// indicator, the quick-note window with its global shortcut (keybinder, X11), close-to-tray and
// the quit protocol, and the single-instance handover. The main window keeps the system's frame
// (the page's plain menu row stands in for a title bar of its own); without a tray host, closing
// the main window quits instead of hiding it, so the program never runs on invisibly.
//
// Thread rule: configure and run on the main thread, which becomes the GTK thread. Every GTK,
// WebKit and keybinder call runs there; calls from command and bridge threads are handed to it
// and waited for (never under the store's lock).
#pragma once

#include <memory>

#include "app/setup_step.h"
#include "shell/app_shell.h"

namespace mireudam::platform::gtk {

class GtkShell final : public shell::Shell {
 public:
  GtkShell();
  ~GtkShell() override;

  void register_service(shell::ShellService service) override;
  void manage_app_state(std::shared_ptr<app::AppState> state) override;
  void manage_update_state(std::shared_ptr<update::UpdateState> state) override;
  void set_setup_step(shell::SetupStep step) override;
  void set_window_event_handler(shell::WindowEventHandler handler) override;
  void set_command_handler(shell::InvokeHandler handler) override;
  dispatch::EventSink& event_sink() override;
  domain::MemoShortcut& memo_shortcut() override;
  dispatch::Desktop& desktop() override;
  Result<int> run(const shell::ShellConfiguration& configuration) override;

  // The setup step's desktop part: tray, shortcut and the hidden quick-note window.
  Result<void> setup_desktop(shell::AppHandle& app);
  // The quick-note window shown and focused (the shortcut, the tray's item).
  void open_memo(shell::AppHandle& app);
  // The main window shown and brought forward (a second start, the tray's item).
  void show_main(shell::AppHandle& app);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a display is there to open windows on.
bool display_available();

}  // namespace mireudam::platform::gtk
