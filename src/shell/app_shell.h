// What start-up asks of the application shell, the part that owns the windows and the event
// loop: the desktop shell on a desktop, the headless shell without one, a recording shell in
// tests. run_app registers the shell's services, the managed states, the setup step and the
// handlers, then builds and runs the application with its configuration.
//
// Thread rule: the Shell is used by the main thread only, before run(); an AppHandle may be used
// from any thread while the event loop runs (the setup step and the handlers get it).
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::state {
class AppState;
}
namespace mireudam::dispatch {
class CommandReply;
class Desktop;
class EventSink;
struct CommandCall;
}  // namespace mireudam::dispatch
namespace mireudam::domain {
class MemoShortcut;
}
namespace mireudam::platform {
class ClipboardBackend;
class FileOpener;
class FilePicker;
}  // namespace mireudam::platform
namespace mireudam::update {
struct UpdateState;
}

namespace mireudam::shell {

// Opens a web address in the default browser; the opener's failure text when it cannot.
using BrowserOpener = std::function<Result<void>(std::string_view url)>;

// A message window: one OK button, no owner window.
enum class MessageKind { kInfo, kWarning, kError };
struct MessageWindow {
  std::string title;
  MessageKind kind = MessageKind::kInfo;
  std::string text;
};

// The running application, as the setup step and the handlers see it.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual bool has_window(std::string_view label) = 0;
  virtual Result<void> set_window_title(std::string_view label, std::string_view title) = 0;
  virtual Result<void> hide_window(std::string_view label) = 0;
  // Shows the message without blocking the caller or the event loop; `on_closed` runs once the
  // teacher has closed it (by OK or by closing the window), on a thread of the shell's.
  virtual void show_message(MessageWindow message, std::function<void()> on_closed) = 0;
  // Starts a task on the blocking pool (file work).
  virtual void spawn_blocking(std::function<void()> task) = 0;
  // Starts a task on the asynchronous run time; the token asks it to stop when the loop ends.
  virtual void spawn_async(std::function<void(std::stop_token)> task) = 0;
  // Ends the event loop with `exit_code` (the first request wins).
  virtual void request_exit(int exit_code) = 0;
  // The registered states; null when not registered.
  virtual state::AppState* app_state() = 0;
  virtual update::UpdateState* update_state() = 0;
};

// The shell's services, registered in this order at start-up.
enum class ShellServiceKind { kSingleInstance, kOpener, kDialogs, kUpdater, kGlobalShortcuts };

struct ShellService {
  ShellServiceKind kind = ShellServiceKind::kOpener;
  // kSingleInstance: a later start of the program was handed over to this process.
  std::function<void(AppHandle&)> on_second_start;
  // kGlobalShortcuts: a registered shortcut was pressed (never called on its release).
  std::function<void(AppHandle&)> on_shortcut_pressed;
};

struct WindowEvent {
  enum class Kind { kCloseRequested, kFocused, kUnfocused, kDestroyed };
  std::string window;  // "main", "memo"
  Kind kind = Kind::kCloseRequested;
};

using SetupStep = std::function<void(AppHandle&)>;
using WindowEventHandler = std::function<void(AppHandle&, const WindowEvent&)>;
using InvokeHandler = std::function<void(dispatch::CommandCall, std::function<void(dispatch::CommandReply)>)>;

// What the shell builds the application from.
struct WindowConfiguration {
  std::string label;  // the main window is "main"
  std::string title;
};
struct ShellConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;  // keys the single-instance check
  std::vector<WindowConfiguration> windows;
  // Called on the main thread with the exit code once the event loop has ended, however it was
  // asked to end, before the shell winds down (its bridge, its pools); may be empty.
  std::function<void(int exit_code)> on_loop_end;
};

class Shell {
 public:
  virtual ~Shell() = default;

  virtual void register_service(ShellService service) = 0;
  virtual void manage_app_state(std::shared_ptr<state::AppState> state) = 0;
  virtual void manage_update_state(std::shared_ptr<update::UpdateState> state) = 0;
  // Run once on the main thread after the configured windows exist.
  virtual void set_setup_step(SetupStep step) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_command_handler(InvokeHandler handler) = 0;
  // Where the core's events for the page go while the shell runs.
  virtual dispatch::EventSink& event_sink() = 0;
  // The shell's quick-note shortcut switch and window functions for the commands; the
  // defaults stand for a shell without them (no_memo_shortcut(), no_desktop()).
  virtual domain::MemoShortcut& memo_shortcut();
  virtual dispatch::Desktop& desktop();
  // The shell's opener of files and open-file dialog for the commands; none without them.
  virtual platform::FileOpener* file_opener();
  virtual platform::FilePicker* file_picker();
  // The system clipboard and the browser opener of the AI side (the copy-and-paste provider and
  // the paste of its answer); none / empty without them. The opener is handed addresses the
  // caller has already checked.
  virtual platform::ClipboardBackend* clipboard();
  virtual BrowserOpener browser_opener();
  // Builds the application and runs its event loop on this thread; gives the loop's exit code,
  // or the sentence why the application could not be built.
  virtual Result<int> run(const ShellConfiguration& configuration) = 0;
};

}  // namespace mireudam::shell
