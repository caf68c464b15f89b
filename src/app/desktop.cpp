#include "app/desktop.h"

#include <string>

#include "app/memo_shortcut.h"
#include "app/shell.h"

namespace mireudam::app {
namespace {

class NoDesktop final : public Desktop {
 public:
  Result<void> hide_window(std::string_view) override {
    return fail(std::string(kNoDesktopSentence));
  }
  Result<bool> is_fullscreen(std::string_view) override {
    return fail(std::string(kNoDesktopSentence));
  }
  Result<void> set_fullscreen(std::string_view, bool) override {
    return fail(std::string(kNoDesktopSentence));
  }
  Result<void> set_zoom(std::string_view, double) override {
    return fail(std::string(kNoDesktopSentence));
  }
  void quit() override {}
  DesktopStatus status() override { return {}; }
};

}  // namespace

Desktop& no_desktop() {
  // Built on the first call and kept until exit, so the reference may be stored.
  static NoDesktop none;
  return none;
}

MemoShortcut& Shell::memo_shortcut() { return no_memo_shortcut(); }
Desktop& Shell::desktop() { return no_desktop(); }

}  // namespace mireudam::app
