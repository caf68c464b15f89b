/*
 * Tells whether a display is set, and loads the desktop shell from a module beside the executable;
 * a failure of either loading step comes back as an error naming the module.
 */
#include "shell/desktop_module.h"

#include <fmt/format.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/loaded_module.h"

namespace mireudam::shell {

bool display_available() {
  return platform::environment_variable("DISPLAY").has_value() ||
         platform::environment_variable("WAYLAND_DISPLAY").has_value();
}

Result<std::unique_ptr<DesktopShell>> load_desktop_shell() {
  auto program = platform::executable_path();
  if (!program) {
    return fail(fmt::format("데스크톱 창 모듈을 불러오지 못했습니다({}): {}", kDesktopModuleFile,
                            program.error().describe()));
  }
  // Built from the executable's own path, so the working directory does not matter.
  const std::filesystem::path module = program->parent_path() / kDesktopModuleFile;
  auto entry = platform::load_module_symbol(module, kDesktopModuleEntry);
  if (!entry) {
    return fail(fmt::format("데스크톱 창 모듈을 불러오지 못했습니다({}): {}", module.string(),
                            entry.error()));
  }
  // The cast holds only while the module's entry keeps the DesktopModuleEntry signature.
  return std::unique_ptr<DesktopShell>(reinterpret_cast<DesktopModuleEntry>(*entry)());
}

}  // namespace mireudam::shell
