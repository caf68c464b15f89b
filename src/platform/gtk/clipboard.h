// The desktop's clipboard (the CLIPBOARD selection, UTF-8 text) through GTK. An access from
// another thread is posted to the GTK main loop and waited for at most `bound`; the GTK thread
// itself never waits for anyone (text is read with the asynchronous request). A call made on the
// GTK thread runs directly. A posted access owns everything it touches, so an answer that comes
// after the caller gave up is simply dropped.
// Thread rule: any thread; the loop must outlive the clipboard.
#pragma once

#include <chrono>

#include "platform/clipboard.h"
#include "platform/gtk/main_loop.h"

namespace mireudam::platform::gtk {

inline constexpr std::string_view kClipboardHeld =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view kClipboardPanicked = "clipboard thread panicked";

class DesktopClipboard final : public ClipboardBackend {
 public:
  explicit DesktopClipboard(MainLoop& loop,
                        std::chrono::milliseconds bound = std::chrono::milliseconds(5000))
      : loop_(loop), bound_(bound) {}

  Result<void> write_text(std::string_view text) override;
  Result<std::optional<std::string>> read_text() override;

 private:
  MainLoop& loop_;
  std::chrono::milliseconds bound_;
};

}  // namespace mireudam::platform::gtk
