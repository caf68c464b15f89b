// The quick-note shortcut as the teacher writes it: modifier names and one key joined by "+"
// ("Ctrl+Alt+M", "Super+K", "Ctrl+Shift+F5"). Names compare without regard to letter case;
// the text is kept as written for display. Pure functions: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace mireudam::shell {

struct MemoShortcutKeys {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // the key's X11 name: "m", "5", "F5", "space", "Left"

  // The accelerator text of the global-shortcut facility: "<Ctrl><Alt>m".
  std::string accelerator() const;
  bool operator==(const MemoShortcutKeys&) const = default;
};

// Trims the text; empty: none (no shortcut wanted). Fails with "「{}」은(는) 단축키로 알아볼 수
// 없어요." (the trimmed text) when it does not read as a shortcut, and with "Ctrl이나 Alt를 함께
// 누르는 단축키만 쓸 수 있어요." when none of Ctrl, Alt and Super is held (Shift alone is not
// enough).
Result<std::optional<MemoShortcutKeys>> parse_memo_shortcut(std::string_view text);

// The text without white space around it.
std::string trimmed_shortcut(std::string_view text);

}  // namespace mireudam::shell
