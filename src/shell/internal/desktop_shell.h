// The desktop shell on Linux, the one thing of the desktop module (shell/desktop_module.h):
// windows showing the page bridge's pages, a tray indicator, the quick-note window with its
// global shortcut, close-to-tray and the quit protocol, and the single-instance handover,
// composed from the GTK primitives of platform/gtk/. The main window keeps the system's frame
// (the page's plain menu row stands in for a title bar of its own); without a tray host, closing
// the main window quits instead of hiding it, so the program never runs on invisibly.
//
// Thread rule: configure and run on the main thread, which becomes the GTK thread. Every window,
// tray and shortcut call runs there; calls from command and bridge threads are handed to it and
// waited for (never under the store's lock).
#pragma once

#include <memory>

#include "shell/desktop_module.h"

namespace mireudam::shell {

class GtkDesktopShell final : public DesktopShell {
 public:
  GtkDesktopShell();
  ~GtkDesktopShell() override;

  void register_service(ShellService service) override;
  void manage_app_state(std::shared_ptr<state::AppState> state) override;
  void manage_update_state(std::shared_ptr<update::UpdateState> state) override;
  void set_setup_step(SetupStep step) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_command_handler(InvokeHandler handler) override;
  dispatch::EventSink& event_sink() override;
  domain::MemoShortcut& memo_shortcut() override;
  dispatch::Desktop& desktop() override;
  platform::FileOpener* file_opener() override;
  platform::FilePicker* file_picker() override;
  // The CLIPBOARD selection, and the system's default handler for web addresses (through GIO).
  platform::ClipboardBackend* clipboard() override;
  BrowserOpener browser_opener() override;
  Result<int> run(const ShellConfiguration& configuration) override;

  Result<void> setup_desktop(AppHandle& app) override;
  void open_memo(AppHandle& app) override;
  void show_main(AppHandle& app) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mireudam::shell

// The module's entry (kDesktopModuleEntry): a new GtkDesktopShell.
extern "C" mireudam::shell::DesktopShell* mireudam_new_desktop_shell();
