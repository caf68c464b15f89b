// The window and desktop commands: window_control (quit, full screen and page zoom of the
// calling window), memo_close (the quick-note window hides itself and tells the main window what
// it saved) and desktop_status (the quick-note shortcut for the settings sheet). They reach the
// windows only through the state's Desktop; all three run on the fast pool.
// Registered once at start, on one thread.
#pragma once

#include "dispatch/command_registry.h"

namespace mireudam::commands {

// The zoom factors a window accepts; a scale outside is brought to the nearer end.
inline constexpr double kMinimumZoom = 0.5;
inline constexpr double kMaximumZoom = 3.0;

void register_desktop_commands(dispatch::CommandRegistry& registry);

}  // namespace mireudam::commands
