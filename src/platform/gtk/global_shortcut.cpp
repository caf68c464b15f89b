/*
 * Grabs key combinations through keybinder and forwards their presses to one callback. bind and
 * unbind keep bound_ in step with the library's grabs, and the destructor releases whatever is
 * left there.
 */
#include "platform/gtk/global_shortcut.h"

#include <gtk/gtk.h>
#include <keybinder.h>

#include <utility>

#include "platform/environment.h"

namespace mireudam::platform::gtk {

GlobalShortcuts::GlobalShortcuts(std::function<void()> on_pressed)
    : on_pressed_(std::move(on_pressed)) {
  keybinder_init();
  // With this off, an accelerator names the plain key and its modifiers, "<Shift>1" and not
  // "exclam".
  keybinder_set_use_cooked_accelerators(FALSE);
}

GlobalShortcuts::~GlobalShortcuts() {
  // keybinder still holds `this` for these, so a later press would reach a dead object.
  for (const std::string& accelerator : bound_) {
    keybinder_unbind(accelerator.c_str(), &GlobalShortcuts::on_key);
  }
}

Result<void> GlobalShortcuts::bind(const std::string& accelerator) {
  if (keybinder_bind(accelerator.c_str(), &GlobalShortcuts::on_key, this)) {
    bound_.insert(accelerator);
    return {};
  }
  return fail(
      std::string(environment_variable("WAYLAND_DISPLAY") && !environment_variable("DISPLAY")
                      ? "Wayland에서는 전역 단축키를 쓸 수 없음"
                      : "다른 프로그램이 쓰는 중"));
}

void GlobalShortcuts::unbind(const std::string& accelerator) {
  keybinder_unbind(accelerator.c_str(), &GlobalShortcuts::on_key);
  bound_.erase(accelerator);
}

std::uint32_t GlobalShortcuts::current_event_time() { return keybinder_get_current_event_time(); }

void GlobalShortcuts::on_key(const char*, void* self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  if (shortcuts->on_pressed_) shortcuts->on_pressed_();
}

}  // namespace mireudam::platform::gtk
