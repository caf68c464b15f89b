// The functions of the shell itself that the page calls beside the commands, by their names
// "plugin:<part>|<function>": the file dialogs, opening a web address in the browser, and the
// main window's frame functions. Only the main window may call them; listening to events is the
// event stream, open to both windows, and the page emits no events at all. Any other shell
// function is refused like a command the window may not call.
//
// DesktopFunctions is implemented by each shell (GTK windows, or the headless stand-ins) and is
// thread-safe: the bridge calls it from its request threads.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::shell {

enum class ShellFunction {
  kDialogOpen,            // plugin:dialog|open {options}: a path, a list of paths, or null
  kDialogSave,            // plugin:dialog|save {options}: a path or null
  kOpenUrl,               // plugin:opener|open_url {url}: https addresses only
  kWindowClose,           // plugin:window|close
  kWindowMinimize,        // plugin:window|minimize
  kWindowStartDragging,   // plugin:window|start_dragging
  kWindowToggleMaximize,  // plugin:window|toggle_maximize
};

inline constexpr std::string_view kShellFunctionPrefix = "plugin:";

// The function named `name` when `window` may call it; otherwise fails with
// "Command {} not allowed by ACL" naming it as sent.
Result<ShellFunction> admit_shell_function(std::string_view name, std::string_view window);

// The opener's own check: the address must match "https://*".
Result<void> check_open_url(std::string_view url);

class DesktopFunctions {
 public:
  virtual ~DesktopFunctions() = default;

  // Dialog options as the page sends them ({title, defaultPath, filters: [{name, extensions}],
  // multiple, directory}); the answer is null when the teacher cancelled.
  virtual Result<nlohmann::json> open_dialog(const nlohmann::json& options) = 0;
  virtual Result<nlohmann::json> save_dialog(const nlohmann::json& options) = 0;
  // `url` has passed check_open_url.
  virtual Result<void> open_url(const std::string& url) = 0;
  virtual Result<void> window_function(std::string_view window, ShellFunction function) = 0;
};

// Runs an admitted function with the page's arguments; answers its JSON value.
Result<nlohmann::json> call_shell_function(DesktopFunctions& functions, ShellFunction function,
                                           std::string_view window, const nlohmann::json& args);

}  // namespace mireudam::shell
