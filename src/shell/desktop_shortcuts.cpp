/*
 * Turns the memo shortcut text of the settings into a key grab and keeps the menu label, the
 * registered shortcut and the last error in step with it. start() makes the first grab and
 * switches apply() on; apply() then moves the grab when the text differs between two settings.
 * status() reads the outcome from two fields, each behind its own mutex, so it can be asked while
 * a change is under way.
 */
#include "shell/internal/desktop_shortcuts.h"

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "storage/settings.h"

namespace mireudam::shell {
namespace {

constexpr std::string_view kTarget = "mireudam::shell::desktop";

std::string shortcut_text_of(const storage::Settings& settings) {
  return trimmed_shortcut(storage::workbench_or_default(settings).memo_shortcut);
}

}  // namespace

std::string memo_menu_label(std::string_view shortcut_text) {
  if (shortcut_text.empty()) return "3초 메모";
  return fmt::format("3초 메모 ({})", shortcut_text);
}

std::string shortcut_taken_sentence(std::string_view text) {
  return fmt::format(
      "「{}」 단축키를 쓸 수 없어요. 다른 프로그램이 이미 쓰고 있을 수 있어요. 다른 조합으로 "
      "바꿔 주세요.",
      text);
}

// A failure is not returned: it goes to error_ for status(), and the label comes back without
// keys, so the menu names a shortcut only after its grab succeeded.
std::string DesktopShortcuts::start(std::string_view text) {
  started_ = true;
  const std::string trimmed = trimmed_shortcut(text);
  auto parsed = parse_memo_shortcut(trimmed);
  if (!parsed) {
    set_error(std::move(parsed).error());
    return memo_menu_label("");
  }
  // The result has two layers: a failed outer one is unreadable text, while an empty inner one
  // means no shortcut is wanted, which is no error.
  if (!*parsed) return memo_menu_label("");
  if (auto grabbed = grabber_.grab(**parsed); !grabbed) {
    log::warn(kTarget, fmt::format("3초 메모 단축키를 등록하지 못했습니다({}): {}", trimmed,
                                   grabbed.error()));
    set_error(shortcut_taken_sentence(trimmed));
    return memo_menu_label("");
  }
  set_registered(Registered{trimmed, **parsed});
  return memo_menu_label(trimmed);
}

Result<void> DesktopShortcuts::apply(const storage::Settings& previous, const storage::Settings& next) {
  if (!started_) return {};
  const std::string old_text = shortcut_text_of(previous);
  const std::string next_text = shortcut_text_of(next);
  // Other settings may change without disturbing the grab. A shortcut that failed in start() is
  // likewise not tried again until its text changes.
  if (old_text == next_text) return {};
  auto parsed = parse_memo_shortcut(next_text);
  // Parsing comes before the release, so unreadable text leaves the old grab in place.
  if (!parsed) return fail(std::move(parsed).error());

  // Emptied before the release, so status() does not name a shortcut whose keys are already given
  // up.
  std::optional<Registered> old = take_registered();
  if (old) grabber_.release(old->keys);
  if (!*parsed) {
    set_error(std::nullopt);
    grabber_.set_memo_label(memo_menu_label(""));
    return {};
  }
  auto grabbed = grabber_.grab(**parsed);
  if (grabbed) {
    set_registered(Registered{next_text, **parsed});
    set_error(std::nullopt);
    grabber_.set_memo_label(memo_menu_label(next_text));
    return {};
  }
  log::warn(kTarget,
            fmt::format("3초 메모 단축키를 바꾸지 못했습니다({}): {}", next_text, grabbed.error()));
  // Falls back to the old keys. If they cannot be grabbed again either, registered_ stays empty
  // and status() reports no shortcut.
  if (old && grabber_.grab(old->keys)) set_registered(std::move(old));
  return fail(shortcut_taken_sentence(next_text));
}

dispatch::DesktopStatus DesktopShortcuts::status() {
  dispatch::DesktopStatus status;
  {
    std::lock_guard<std::mutex> lock(registered_mu_);
    if (registered_) status.shortcut = registered_->text;
  }
  // The first lock has ended by now, so the two mutexes are never held together; the shortcut and
  // the error may therefore come from either side of a concurrent change.
  std::lock_guard<std::mutex> lock(error_mu_);
  status.shortcut_error = error_;
  return status;
}

std::optional<DesktopShortcuts::Registered> DesktopShortcuts::take_registered() {
  std::lock_guard<std::mutex> lock(registered_mu_);
  return std::exchange(registered_, std::nullopt);
}

void DesktopShortcuts::set_registered(std::optional<Registered> registered) {
  std::lock_guard<std::mutex> lock(registered_mu_);
  registered_ = std::move(registered);
}

void DesktopShortcuts::set_error(std::optional<std::string> error) {
  std::lock_guard<std::mutex> lock(error_mu_);
  error_ = std::move(error);
}

}  // namespace mireudam::shell
