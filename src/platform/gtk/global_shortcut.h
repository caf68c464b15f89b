// Global shortcuts through keybinder (X11): a key combination that reaches the program whichever
// window has the focus. Made after the main loop has opened the display; every call on the GTK
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "util/result.h"

namespace mireudam::platform::gtk {

class GlobalShortcuts {
 public:
  // `on_pressed` runs on the GTK thread whenever a bound combination is pressed.
  explicit GlobalShortcuts(std::function<void()> on_pressed);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // `accelerator` in GTK's spelling ("<Ctrl><Alt>M"). Fails with "Wayland에서는 전역 단축키를 쓸
  // 수 없음" on a Wayland display without X11, else with "다른 프로그램이 쓰는 중".
  Result<void> bind(const std::string& accelerator);
  void unbind(const std::string& accelerator);

  // The time of the key event being handled, for bringing a window forward in answer to it.
  static std::uint32_t current_event_time();

 private:
  static void on_key(const char* accelerator, void* self);

  std::function<void()> on_pressed_;
  std::set<std::string> bound_;
};

}  // namespace mireudam::platform::gtk
