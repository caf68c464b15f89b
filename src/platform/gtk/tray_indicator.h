// The tray indicator (Ayatana AppIndicator): an icon in the desktop's tray with a menu of three
// items (open, the quick note, quit) and a separator before the last; a middle click on the icon
// counts as the open item. Whether it shows depends on a tray host being there.
// One thread: the GTK thread (see MainLoop); the callbacks run there.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace mireudam::platform::gtk {

struct TrayMenu {
  std::string id;  // the indicator's name on the session bus
  std::string icon_name;
  std::string title;
  std::string open_label;
  std::string memo_label;
  std::string quit_label;
  std::function<void()> on_open;
  std::function<void()> on_memo;
  std::function<void()> on_quit;
};

class TrayIndicator {
 public:
  // Shown (active) at once.
  explicit TrayIndicator(TrayMenu menu);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  void set_memo_label(const std::string& label);
  // Whether a tray host shows the icon now.
  bool shown() const;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace mireudam::platform::gtk
