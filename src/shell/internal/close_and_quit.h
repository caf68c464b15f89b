// Closing the main window and quitting, as the desktop shell runs them on its event-loop thread.
// With closeToTray on, closing only hides the main window (the first time the core also saves
// trayHinted, tells the page "settings:changed" and shows a notice); otherwise, and from the
// tray's quit item, the page is asked to finish ("app:quit-requested") and ends the program
// through window_control, while a timer ends it after 5 s regardless. Without a main window, or
// when the page cannot be told, the program ends at once.
// One thread: the shell's event loop (the timer runs on a thread of its own).
#pragma once

#include <chrono>
#include <functional>

#include "shell/app_shell.h"

namespace mireudam::dispatch {
class EventSink;
}
namespace mireudam::storage {
struct Settings;
}

namespace mireudam::shell {

inline constexpr auto kForcedEndDelay = std::chrono::seconds(5);

struct QuitServices {
  dispatch::EventSink* events = nullptr;
  // Starts the forced end (a thread that sleeps kForcedEndDelay and ends the process with 0).
  std::function<void()> start_forced_end;
};

void on_main_close_requested(shell::AppHandle& app, const QuitServices& services);
void request_quit(shell::AppHandle& app, const QuitServices& services);
// Saves trayHinted (a failure only logged, and no event), then shows the notice either way.
void notify_close_to_tray(shell::AppHandle& app, const QuitServices& services,
                          const storage::Settings& settings);

// The forced end of the real program: a detached thread that ends the process with `exit_code`
// after the delay. Started once per process; a later call leaves the running one.
void start_forced_end_thread(int exit_code = 0);

}  // namespace mireudam::shell
