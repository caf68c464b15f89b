// The headless bridge shell: the headless shell (no windows, no GTK) with the page bridge
// running, for browser tests and scripted runs of the page. Chosen by MRD_HEADLESS=1 in the
// environment (so a restart of the program stays headless). At start it writes the bridge's
// port, the windows' tokens and its process id, {"port":…,"tokens":{"main":…,"memo":…},"pid":…},
// to the 0600 file named by MRD_BRIDGE_TOKENS. Window functions answer that there is no desktop window; window_control
// quit ends the program. The file dialogs (the page's and files_pick's) and the opener answer from
// files a test writes:
//   MRD_DIALOG_ANSWERS  JSON {"open": <answer>, "save": <answer>}, read at each call (absent:
//                       the teacher cancelled, null)
//   MRD_OPENED_URLS     every opened address is appended to it as a line (files opened by
//                       file_open too, as file:// addresses); unset, the AI side has no
//                       browser to open a chat site in
//   MRD_CLIPBOARD_FILE  the clipboard: the file holds its text (writing replaces it, 0600; a
//                       missing file reads as no text); unset, there is no clipboard
// Thread rule: as the headless shell (configure and run on the main thread).
#pragma once

#include <memory>

#include "shell/headless_shell.h"
#include "shell/app_shell.h"

namespace mireudam::shell {

inline constexpr const char* kHeadlessVariable = "MRD_HEADLESS";
inline constexpr const char* kDialogAnswersVariable = "MRD_DIALOG_ANSWERS";
inline constexpr const char* kOpenedUrlsVariable = "MRD_OPENED_URLS";
inline constexpr const char* kClipboardFileVariable = "MRD_CLIPBOARD_FILE";

// MRD_HEADLESS is "1".
bool headless_bridge_requested();

class HeadlessBridgeShell final : public shell::Shell {
 public:
  HeadlessBridgeShell();
  ~HeadlessBridgeShell() override;

  void register_service(shell::ShellService service) override;
  void manage_app_state(std::shared_ptr<state::AppState> state) override;
  void manage_update_state(std::shared_ptr<update::UpdateState> state) override;
  void set_setup_step(shell::SetupStep step) override;
  void set_window_event_handler(shell::WindowEventHandler handler) override;
  void set_command_handler(shell::InvokeHandler handler) override;
  dispatch::EventSink& event_sink() override;
  dispatch::Desktop& desktop() override;
  platform::FileOpener* file_opener() override;
  platform::FilePicker* file_picker() override;
  platform::ClipboardBackend* clipboard() override;
  shell::BrowserOpener browser_opener() override;
  Result<int> run(const shell::ShellConfiguration& configuration) override;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace mireudam::shell
