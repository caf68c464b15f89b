/*
 * Stands in for the desktop shell where there are no windows, through one stateless object whose
 * window calls fail with a fixed sentence, so callers need no null check.
 */
#include "dispatch/desktop.h"

#include <string>


namespace mireudam::dispatch {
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
  Result<void> print(std::string_view) override { return fail(std::string(kNoDesktopSentence)); }
  void quit() override {}
  DesktopStatus status() override { return {}; }
};

}  // namespace

Desktop& no_desktop() {
  // Built on the first call, which the language makes thread-safe, and shared by later callers.
  static NoDesktop none;
  return none;
}

}  // namespace mireudam::dispatch
