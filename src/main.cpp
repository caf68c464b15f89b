// The program's entry: everything happens in program_main, on this thread, until the event loop
// ends, with every chat body of the program. The desktop shell (loaded from its module) is
// offered when the program was built with it and a display is there.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/program_main.h"
#include "commands/all_commands.h"
#include "shell/internal/close_and_quit.h"
#ifdef MIREUDAM_DESKTOP
#include "platform/process_end.h"
#include "shell/desktop_module.h"
#endif

namespace {

#ifdef MIREUDAM_DESKTOP
// A desktop module that is missing or does not fit ends the start at once, as a shell that cannot
// build the application does.
std::optional<int> run_desktop(const std::vector<std::string>& arguments,
                               mireudam::app::StartupServices services,
                               const mireudam::app::ShellRun& run_on) {
  if (!mireudam::shell::display_available()) return std::nullopt;
  auto loaded = mireudam::shell::load_desktop_shell();
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().c_str());
    return 101;
  }
  mireudam::shell::DesktopShell& shell = **loaded;
  services.show_main = [&shell](mireudam::shell::AppHandle& app) { shell.show_main(app); };
  services.open_memo = [&shell](mireudam::shell::AppHandle& app) { shell.open_memo(app); };
  services.setup.setup_desktop = [&shell](mireudam::shell::AppHandle& app) {
    return shell.setup_desktop(app);
  };
  const int exit_code = run_on(shell, arguments, std::move(services));
  // Ends here rather than through the destructors: a command may still wait on a window that
  // is gone, and the teacher's data is written whole by every command that finished.
  mireudam::platform::end_process_now(exit_code);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  mireudam::app::ProgramHooks hooks;
#ifdef MIREUDAM_DESKTOP
  hooks.desktop = run_desktop;
#endif
  // The winding down after the loop may wait on a command that never returns: the process ends
  // after 5 s.
  hooks.on_loop_end = [](int exit_code) { mireudam::shell::start_forced_end_thread(exit_code); };
  return mireudam::app::program_main(argc, argv, mireudam::commands::program_chat_bodies(), hooks);
}
