/*
 * Decides which shell functions a window may call and carries them out. admit_shell_function turns
 * the name and the window label into a ShellFunction, and call_shell_function takes its arguments
 * out of the JSON and passes them to the DesktopFunctions given. The second step does not repeat
 * the first one's check, so callers must admit a call before running it. Errors of the
 * implementation are passed on, and functions without a result answer JSON null.
 */
#include "shell/internal/shell_functions.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "shell/internal/window_tokens.h"

namespace mireudam::shell {
namespace {

struct NamedFunction {
  std::string_view name;
  ShellFunction function;
};

constexpr std::array<NamedFunction, 7> kMainFunctions{{
    {"plugin:dialog|open", ShellFunction::kDialogOpen},
    {"plugin:dialog|save", ShellFunction::kDialogSave},
    {"plugin:opener|open_url", ShellFunction::kOpenUrl},
    {"plugin:window|close", ShellFunction::kWindowClose},
    {"plugin:window|minimize", ShellFunction::kWindowMinimize},
    {"plugin:window|start_dragging", ShellFunction::kWindowStartDragging},
    {"plugin:window|toggle_maximize", ShellFunction::kWindowToggleMaximize},
}};

// A missing member and arguments that are no object both read as null. The null is static, so that
// reference stays valid, but a found member lives only as long as `object`.
const nlohmann::json& member_or_null(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

}  // namespace

Result<ShellFunction> admit_shell_function(std::string_view name, std::string_view window) {
  if (window == kMainWindow) {
    for (const NamedFunction& entry : kMainFunctions) {
      if (entry.name == name) return entry.function;
    }
  }
  // An unknown name and a known one called from another window get the same answer.
  return fail(fmt::format("Command {} not allowed by ACL", name));
}

Result<void> check_open_url(std::string_view url) {
  if (url.starts_with("https://")) return {};
  return fail(std::string("https:// 로 시작하는 주소만 열 수 있어요."));
}

Result<nlohmann::json> call_shell_function(DesktopFunctions& functions, ShellFunction function,
                                           std::string_view window, const nlohmann::json& args) {
  switch (function) {
    case ShellFunction::kDialogOpen:
      // Without "options" the implementation receives null, so it must cope with a value that is
      // not an object.
      return functions.open_dialog(member_or_null(args, "options"));
    case ShellFunction::kDialogSave:
      return functions.save_dialog(member_or_null(args, "options"));
    case ShellFunction::kOpenUrl: {
      const nlohmann::json& url = member_or_null(args, "url");
      // Must come before get_ref, which throws when the value is not a string.
      if (!url.is_string()) return fail(std::string("열 주소가 없어요."));
      if (auto allowed = check_open_url(url.get_ref<const std::string&>()); !allowed) {
        return fail(std::move(allowed).error());
      }
      if (auto opened = functions.open_url(url.get<std::string>()); !opened) {
        return fail(std::move(opened).error());
      }
      return nlohmann::json();
    }
    // The four frame functions share one path; the implementation tells them apart by `function`.
    case ShellFunction::kWindowClose:
    case ShellFunction::kWindowMinimize:
    case ShellFunction::kWindowStartDragging:
    case ShellFunction::kWindowToggleMaximize:
      if (auto done = functions.window_function(window, function); !done) {
        return fail(std::move(done).error());
      }
      return nlohmann::json();
  }
  // Reached only with a value outside the enumeration. Leaving out a default case lets the
  // compiler warn when a new function is not handled above.
  return nlohmann::json();
}

}  // namespace mireudam::shell
