#include "commands/desktop.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "dispatch/desktop.h"
#include "dispatch/event_sink.h"

namespace mireudam::commands {

enum class WindowAction { kQuit, kFullscreen, kZoom };

struct WindowControl {
  WindowAction action = WindowAction::kQuit;
  std::optional<double> scale;
};

struct MemoSaved {
  std::string class_id;
  std::vector<std::string> student_ids;
};

}  // namespace mireudam::commands

namespace mireudam::json {

template <>
struct EnumNames<commands::WindowAction> {
  static constexpr std::array<std::pair<commands::WindowAction, std::string_view>, 3> kNames{{
      {commands::WindowAction::kQuit, "quit"},
      {commands::WindowAction::kFullscreen, "fullscreen"},
      {commands::WindowAction::kZoom, "zoom"},
  }};
};

}  // namespace mireudam::json

namespace mireudam::commands {

const json::StructReader<WindowControl>& describe(std::type_identity<WindowControl>) {
  static const auto reader = json::StructReader<WindowControl>("WindowControl")
                                 .required("action", &WindowControl::action)
                                 .optional("scale", &WindowControl::scale);
  return reader;
}

const json::StructReader<MemoSaved>& describe(std::type_identity<MemoSaved>) {
  static const auto reader = json::StructReader<MemoSaved>("MemoSaved")
                                 .required("classId", &MemoSaved::class_id)
                                 .required("studentIds", &MemoSaved::student_ids);
  return reader;
}

namespace {

using dispatch::CallError;
using dispatch::CommandContext;
using dispatch::CommandDone;
using dispatch::CommandResult;
using dispatch::Pool;

constexpr std::string_view kMemoWindow = "memo";
constexpr std::string_view kMainWindow = "main";

CommandResult<> toggle_fullscreen(dispatch::Desktop& desktop, std::string_view window) {
  auto now = desktop.is_fullscreen(window);
  if (!now) return fail(std::move(now).error());
  if (auto set = desktop.set_fullscreen(window, !*now); !set) {
    return fail(fmt::format("전체 화면으로 바꾸지 못했어요: {}", set.error()));
  }
  return nlohmann::ordered_json(!*now);
}

CommandResult<> zoom(dispatch::Desktop& desktop, std::string_view window, double scale) {
  const double factor = std::clamp(scale, kMinimumZoom, kMaximumZoom);
  if (auto set = desktop.set_zoom(window, factor); !set) {
    return fail(fmt::format("화면 크기를 바꾸지 못했어요: {}", set.error()));
  }
  auto fullscreen = desktop.is_fullscreen(window);
  if (!fullscreen) return fail(std::move(fullscreen).error());
  return nlohmann::ordered_json(*fullscreen);
}

CommandResult<> window_control(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  auto input = call.required<WindowControl>("input");
  if (!input) return fail(input.error());
  dispatch::Desktop& desktop = (*state)->desktop();
  switch (input->action) {
    case WindowAction::kQuit:
      desktop.quit();
      return nlohmann::ordered_json(false);
    case WindowAction::kFullscreen:
      return toggle_fullscreen(desktop, call.window());
    case WindowAction::kZoom:
      if (!input->scale) {
        return fail(
            CallError{"invalid args `input` for command `window_control`: missing field `scale`"});
      }
      return zoom(desktop, call.window(), *input->scale);
  }
  return nlohmann::ordered_json(false);
}

// Hidden first, whatever follows: the teacher is done with the window even when the main window
// cannot be told. Only a failed notice fails the call, since the main window then shows stale
// notes.
CommandDone<> memo_close(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  auto saved = call.optional<MemoSaved>("saved");
  if (!saved) return fail(saved.error());
  (void)(*state)->desktop().hide_window(kMemoWindow);
  if (!*saved) return {};
  nlohmann::ordered_json payload;
  payload["classId"] = (*saved)->class_id;
  payload["studentIds"] = (*saved)->student_ids;
  // Sent directly rather than through emit_to: the caller must learn of a failed delivery.
  if (auto sent = (*state)->events().send(kMainWindow, "memo:saved", payload.dump()); !sent) {
    return fail(fmt::format("메모를 저장했다고 본 창에 알리지 못했어요: {}", sent.error()));
  }
  return {};
}

CommandResult<> desktop_status(CommandContext& call) {
  auto state = call.state();
  if (!state) return fail(state.error());
  const dispatch::DesktopStatus status = (*state)->desktop().status();
  nlohmann::ordered_json answer;
  answer["shortcut"] = status.shortcut;
  if (status.shortcut_error) answer["shortcutError"] = *status.shortcut_error;
  return answer;
}

}  // namespace

void register_desktop_commands(dispatch::CommandRegistry& registry) {
  registry.add("window_control", Pool::kFast, window_control);
  registry.add("memo_close", Pool::kFast, memo_close);
  registry.add("desktop_status", Pool::kFast, desktop_status);
}

}  // namespace mireudam::commands
