/*
 * Turns the text of a shortcut into modifier flags and one X11 key name, and such keys back into
 * accelerator text. Parsing trims the whole text, cuts it at each "+", lower-cases the parts, and
 * hands all but the last to apply_modifier and the last to key_name. Both of these, and the name
 * table, match lower-case text only, so the lowering has to come first. Nothing is kept between
 * calls.
 */
#include "shell/internal/memo_shortcut_text.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <vector>

namespace mireudam::shell {
namespace {

struct NamedKey {
  std::string_view name;  // as written, lower case
  std::string_view key;   // the X11 name
};

// The array size must equal the number of rows: a spare row would have an empty name, and the
// empty last part of "Ctrl+" would then match it and count as a key.
constexpr std::array<NamedKey, 22> kNamedKeys{{
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"minus", "minus"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A modifier name; false when `name` is none.
bool apply_modifier(const std::string& name, MemoShortcutKeys& keys) {
  if (name == "ctrl" || name == "control" || name == "commandorcontrol" || name == "cmdorctrl") {
    keys.ctrl = true;
  } else if (name == "alt" || name == "option") {
    keys.alt = true;
  } else if (name == "shift") {
    keys.shift = true;
  } else if (name == "super" || name == "win" || name == "meta" || name == "cmd" ||
             name == "command") {
    keys.super = true;
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> key_name(const std::string& name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
  // "f5" becomes "F5", while "f0" and "f25" are refused. The minimum length leaves a plain "f" to
  // the letter rule above, and the maximum keeps the number to two digits.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
      number = number * 10 + (name[i] - '0');
    }
    if (number >= 1 && number <= 24) return fmt::format("F{}", number);
    return std::nullopt;
  }
  if (name.size() == 4 && name.starts_with("key") &&
      std::isalpha(static_cast<unsigned char>(name[3]))) {
    return name.substr(3);  // "KeyM"
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == name) return std::string(named.key);
  }
  return std::nullopt;
}

}  // namespace

std::string MemoShortcutKeys::accelerator() const {
  std::string text;
  // The order is fixed, so the same keys give the same text however they were typed: "Alt+Ctrl+M"
  // and "Ctrl+Alt+M" both give "<Ctrl><Alt>m".
  if (ctrl) text += "<Ctrl>";
  if (alt) text += "<Alt>";
  if (shift) text += "<Shift>";
  if (super) text += "<Super>";
  return text + key;
}

std::string trimmed_shortcut(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

Result<std::optional<MemoShortcutKeys>> parse_memo_shortcut(std::string_view text) {
  const std::string trimmed = trimmed_shortcut(text);
  if (trimmed.empty()) return std::optional<MemoShortcutKeys>();
  const std::string unreadable = fmt::format("「{}」은(는) 단축키로 알아볼 수 없어요.", trimmed);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = trimmed.find('+', start);
    // For the last part `plus` is npos, and npos - start is still large enough for substr to take
    // the whole rest. Trimming each part lets "Ctrl + M" read as "ctrl" and "m".
    parts.push_back(lower(trimmed_shortcut(trimmed.substr(start, plus - start))));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  MemoShortcutKeys keys;
  // A text without "+" has one part, so the loop is skipped and the part is read as the key. A
  // modifier given twice sets the same flag again and does no harm.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!apply_modifier(parts[i], keys)) return fail(unreadable);
  }
  std::optional<std::string> key = key_name(parts.back());
  if (!key) return fail(unreadable);
  keys.key = *key;
  // Tested after the key, so "Shift+Foo" is reported as unreadable and only a readable text such
  // as "Shift+F5" or "M" gets this sentence.
  if (!keys.ctrl && !keys.alt && !keys.super) {
    return fail(std::string("Ctrl이나 Alt를 함께 누르는 단축키만 쓸 수 있어요."));
  }
  return std::optional<MemoShortcutKeys>(std::move(keys));
}

}  // namespace mireudam::shell
