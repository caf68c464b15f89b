/*
 * Turns each window request into calls on the Desktop it is handed and words a refused change as a
 * Korean sentence that carries the desktop's own error. The readers shape the JSON arguments, then
 * window_control_worker picks one branch by action, and memo_close_worker hides before it
 * notifies. Apart from the readers, built once, no state is kept between calls, so the full-screen
 * state is asked from the window each time.
 */
#include "domain/desktop_workers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace mireudam::json {

template <>
struct EnumNames<domain::WindowAction> {
  // The array size is written out, so a new action needs a larger count and a pair here, and a
  // case in window_control_worker.
  static constexpr std::array<std::pair<domain::WindowAction, std::string_view>, 4> kNames{{
      {domain::WindowAction::kQuit, "quit"},
      {domain::WindowAction::kFullscreen, "fullscreen"},
      {domain::WindowAction::kZoom, "zoom"},
      {domain::WindowAction::kPrint, "print"},
  }};
};

}  // namespace mireudam::json

namespace mireudam::domain {

// The scale is optional because only zoom uses it: {"action": "quit"} reads without one, and
// window_control_worker refuses a zoom that lacks it.
const json::StructReader<WindowControl>& describe(std::type_identity<WindowControl>) {
  // A tagged choice written as an object ({"action": …}), so it has no array form.
  static const auto reader = json::StructReader<WindowControl>("WindowControl", 0)
                                 .required("action", &WindowControl::action)
                                 .optional("scale", &WindowControl::scale);
  return reader;
}

const json::StructReader<MemoSaved>& describe(std::type_identity<MemoSaved>) {
  // A function-local static is built on the first call, even when threads race, and lives until
  // the program ends, so the returned reference stays valid.
  static const auto reader = json::StructReader<MemoSaved>("MemoSaved")
                                 .required("classId", &MemoSaved::class_id)
                                 .required("studentIds", &MemoSaved::student_ids);
  return reader;
}

namespace {

constexpr std::string_view kMemoWindow = "memo";
constexpr std::string_view kMainWindow = "main";

Result<bool> toggle_fullscreen(dispatch::Desktop& desktop, std::string_view window) {
  auto now = desktop.is_fullscreen(window);
  // When the current state is unknown there is nothing to invert, so the error goes back unchanged
  // and the window is left alone.
  if (!now) return fail(std::move(now).error());
  if (auto set = desktop.set_fullscreen(window, !*now); !set) {
    return fail(fmt::format("전체 화면으로 바꾸지 못했어요: {}", set.error()));
  }
  // This is the state just requested, not a second reading of the window.
  return !*now;
}

Result<bool> zoom(dispatch::Desktop& desktop, std::string_view window, double scale) {
  // A scale of 0.2 becomes 0.5 and 5.0 becomes 3.0; 1.25 passes unchanged.
  const double factor = std::clamp(scale, kMinimumZoom, kMaximumZoom);
  if (auto set = desktop.set_zoom(window, factor); !set) {
    return fail(fmt::format("화면 크기를 바꾸지 못했어요: {}", set.error()));
  }
  // The zoom is already applied here, so an error from this query fails the command without
  // undoing it.
  return desktop.is_fullscreen(window);
}

}  // namespace

Result<bool> window_control_worker(dispatch::Desktop& desktop, std::string_view window,
                                   const WindowControl& input) {
  switch (input.action) {
    case WindowAction::kQuit:
      desktop.quit();
      return false;
    case WindowAction::kFullscreen:
      return toggle_fullscreen(desktop, window);
    case WindowAction::kZoom:
      if (!input.scale) {
        return fail("invalid args `input` for command `window_control`: missing field `scale`");
      }
      return zoom(desktop, window, *input.scale);
    case WindowAction::kPrint:
      if (auto printed = desktop.print(window); !printed) {
        return fail(fmt::format("인쇄하지 못했어요: {}", printed.error()));
      }
      return desktop.is_fullscreen(window);
  }
  // Each case above returns, so only a value outside the four actions gets here.
  return false;
}

Result<void> memo_close_worker(dispatch::Desktop& desktop, dispatch::EventSink& events,
                               const std::optional<MemoSaved>& saved) {
  (void)desktop.hide_window(kMemoWindow);
  // Without a saved note there is nothing to tell the main window, and the outcome of hiding is
  // ignored, so this path succeeds.
  if (!saved) return {};
  nlohmann::ordered_json payload;
  payload["classId"] = saved->class_id;
  payload["studentIds"] = saved->student_ids;
  // Sent directly rather than through emit_to: the caller must learn of a failed delivery.
  if (auto sent = events.send(kMainWindow, "memo:saved", payload.dump()); !sent) {
    return fail(fmt::format("메모를 저장했다고 본 창에 알리지 못했어요: {}", sent.error()));
  }
  return {};
}

nlohmann::ordered_json desktop_status_json(const dispatch::DesktopStatus& status) {
  nlohmann::ordered_json answer;
  answer["shortcut"] = status.shortcut;
  // The key is left out when there is no error, rather than written as null.
  if (status.shortcut_error) answer["shortcutError"] = *status.shortcut_error;
  return answer;
}

}  // namespace mireudam::domain
