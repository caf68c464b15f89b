// DesktopShortcuts: the quick-note shortcut of the desktop shell, as the settings commands switch
// it (domain::MemoShortcut) and as desktop_status reports it. Two slots, each under its own mutex
// and never held across a call to the grabber or together: the registered shortcut (its trimmed
// text and keys) and the last error. Until start() has run (no desktop set up) every switch
// does nothing and succeeds.
//
// ShortcutGrabber is the shell's global-shortcut facility and the tray's memo item; the shell
// runs each call on its own thread and waits for it.
// Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/desktop.h"
#include "domain/memo_shortcut.h"
#include "shell/internal/memo_shortcut_text.h"

namespace mireudam::shell {

class ShortcutGrabber {
 public:
  virtual ~ShortcutGrabber() = default;
  // Fails with the facility's reason (the keys are held by another program, say).
  virtual Result<void> grab(const MemoShortcutKeys& keys) = 0;
  virtual void release(const MemoShortcutKeys& keys) = 0;
  // The tray's quick-note item.
  virtual void set_memo_label(const std::string& label) = 0;
};

// "3초 메모 ({text})", or "3초 메모" without a shortcut.
std::string memo_menu_label(std::string_view shortcut_text);

class DesktopShortcuts final : public domain::MemoShortcut {
 public:
  explicit DesktopShortcuts(ShortcutGrabber& grabber) : grabber_(grabber) {}

  // At set-up: registers the shortcut of `text`. A text that does not parse, or keys that
  // cannot be grabbed, leave none registered and the sentence in the error slot (the latter
  // also logged as a warning). Gives the memo item's label.
  std::string start(std::string_view text);

  // Switches from `previous`'s shortcut to `next`'s (see domain::MemoShortcut). A grab that fails
  // registers the old shortcut again and fails with "「{}」 단축키를 쓸 수 없어요. 다른 프로그램이
  // 이미 쓰고 있을 수 있어요. 다른 조합으로 바꿔 주세요." naming the new text.
  Result<void> apply(const storage::Settings& previous, const storage::Settings& next) override;

  dispatch::DesktopStatus status();

 private:
  struct Registered {
    std::string text;
    MemoShortcutKeys keys;
  };
  std::optional<Registered> take_registered();
  void set_registered(std::optional<Registered> registered);
  void set_error(std::optional<std::string> error);

  ShortcutGrabber& grabber_;
  std::atomic<bool> started_{false};
  std::mutex registered_mu_;
  std::optional<Registered> registered_;  // guarded by registered_mu_
  std::mutex error_mu_;
  std::optional<std::string> error_;  // guarded by error_mu_
};

// The sentence of keys that cannot be grabbed.
std::string shortcut_taken_sentence(std::string_view text);

}  // namespace mireudam::shell
