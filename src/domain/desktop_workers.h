// The window workers behind window_control (quit, full screen, page zoom and printing of the
// calling window), memo_close (the quick-note window hides itself and tells the main window what it
// saved) and desktop_status (the quick-note shortcut for the settings sheet). They reach the
// windows only through the Desktop they are given. Thread-safe; never under the store's lock.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dispatch/desktop.h"
#include "dispatch/event_sink.h"
#include "json/json_read.h"
#include "util/result.h"

namespace mireudam::domain {

// The zoom factors a window accepts; a scale outside is brought to the nearer end.
inline constexpr double kMinimumZoom = 0.5;
inline constexpr double kMaximumZoom = 3.0;

enum class WindowAction { kQuit, kFullscreen, kZoom, kPrint };

struct WindowControl {
  WindowAction action = WindowAction::kQuit;
  std::optional<double> scale;
};

struct MemoSaved {
  std::string class_id;
  std::vector<std::string> student_ids;
};

const json::StructReader<WindowControl>& describe(std::type_identity<WindowControl>);
const json::StructReader<MemoSaved>& describe(std::type_identity<MemoSaved>);

// Quit: asks the desktop to end and gives false. Full screen: toggles the window's state and
// gives the new one ("전체 화면으로 바꾸지 못했어요: {}"). Zoom: sets the scale, clamped to
// [kMinimumZoom, kMaximumZoom], and gives whether the window is full screen ("화면 크기를 바꾸지
// 못했어요: {}"); without a scale it fails with the argument error of window_control. Print: runs
// the system's print dialog on the window's page as its print layout shows it, returns once the
// dialog is closed and what it printed has been handed on, and gives whether the window is full
// screen ("인쇄하지 못했어요: {}").
Result<bool> window_control_worker(dispatch::Desktop& desktop, std::string_view window,
                                   const WindowControl& input);

// Hidden first, whatever follows: the teacher is done with the window even when the main window
// cannot be told. With `saved`, the main window gets "memo:saved" {classId, studentIds}; only a
// failed notice fails ("메모를 저장했다고 본 창에 알리지 못했어요: {}"), since the main window then
// shows stale notes.
Result<void> memo_close_worker(dispatch::Desktop& desktop, dispatch::EventSink& events,
                               const std::optional<MemoSaved>& saved);

// {shortcut, shortcutError (when there is one)}.
nlohmann::ordered_json desktop_status_json(const dispatch::DesktopStatus& status);

}  // namespace mireudam::domain
