/*
 * Checks how a written memo shortcut becomes keys, and how DesktopShortcuts registers those keys,
 * swaps them and reports the outcome. The tests go through a fake grabber that records calls in
 * order, because the order of release and grab is part of what is checked. A shortcut is first
 * registered by start; apply then compares the old and new settings and switches only when their
 * texts differ.
 */
#include "shell/internal/desktop_shortcuts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "storage/settings.h"

namespace mireudam::shell {
namespace {

TEST(MemoShortcutTextTest, ReadsWhatTeachersWrite) {
  struct Case {
    const char* text;
    const char* accelerator;  // "" for none; nullptr for a refusal
    const char* refusal;
  };
  // Modifiers may be in either case with spaces around the plus signs, and a letter key ends up
  // lower case: "ctrl + alt + m" gives "<Ctrl><Alt>m". Shift alone does not count as a modifier. A
  // refusal quotes the trimmed text, so " Ctrl+Alt+ " is named as "Ctrl+Alt+".
  const Case kCases[] = {
      {"Ctrl+Alt+M", "<Ctrl><Alt>m", nullptr},
      {"  Ctrl+Alt+M \t", "<Ctrl><Alt>m", nullptr},
      {"ctrl + alt + m", "<Ctrl><Alt>m", nullptr},
      {"Super+K", "<Super>k", nullptr},
      {"Ctrl+Shift+F5", "<Ctrl><Shift>F5", nullptr},
      {"Alt+Space", "<Alt>space", nullptr},
      {"", "", nullptr},
      {"   ", "", nullptr},
      {"Shift+F5", nullptr, "Ctrl이나 Alt를 함께 누르는 단축키만 쓸 수 있어요."},
      {"M", nullptr, "Ctrl이나 Alt를 함께 누르는 단축키만 쓸 수 있어요."},
      {" Ctrl+Alt+ ", nullptr, "「Ctrl+Alt+」은(는) 단축키로 알아볼 수 없어요."},
      {"Ctrl+Hyper+M", nullptr, "「Ctrl+Hyper+M」은(는) 단축키로 알아볼 수 없어요."},
      {"Ctrl+F25", nullptr, "「Ctrl+F25」은(는) 단축키로 알아볼 수 없어요."},
      {"Ctrl+MM", nullptr, "「Ctrl+MM」은(는) 단축키로 알아볼 수 없어요."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_memo_shortcut(c.text);
    // The null check comes first because building a std::string from a null pointer is undefined.
    // Blank text is a success that holds no keys, distinct from a refusal.
    if (c.accelerator == nullptr) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.refusal);
    } else if (std::string(c.accelerator).empty()) {
      ASSERT_TRUE(parsed);
      EXPECT_FALSE(parsed->has_value());
    } else {
      ASSERT_TRUE(parsed) << parsed.error();
      ASSERT_TRUE(parsed->has_value());
      EXPECT_EQ((*parsed)->accelerator(), c.accelerator);
    }
  }
}

// Keys held by "another program" cannot be grabbed; every call is recorded.
class FakeGrabber final : public ShortcutGrabber {
 public:
  Result<void> grab(const MemoShortcutKeys& keys) override {
    // Recorded before the refusal, so a failed attempt shows up in calls as well.
    calls.push_back("grab " + keys.accelerator());
    if (held.contains(keys.accelerator())) return fail(std::string("held"));
    return {};
  }
  void release(const MemoShortcutKeys& keys) override {
    calls.push_back("release " + keys.accelerator());
  }
  void set_memo_label(const std::string& label) override { labels.push_back(label); }

  // Holds accelerators such as "<Ctrl><Alt>m", not the text as written.
  std::set<std::string> held;
  std::vector<std::string> calls;
  std::vector<std::string> labels;
};

storage::Settings with_shortcut(const std::string& text) {
  storage::Settings settings;
  storage::WorkbenchSettings workbench;
  workbench.memo_shortcut = text;
  settings.workbench = workbench;
  return settings;
}

TEST(DesktopShortcutsTest, StartRegistersTheTrimmedTextOrKeepsTheError) {
  FakeGrabber grabber;
  DesktopShortcuts shortcuts(grabber);
  EXPECT_EQ(shortcuts.start(" Ctrl+Alt+M "), "3초 메모 (Ctrl+Alt+M)");
  EXPECT_EQ(shortcuts.status().shortcut, "Ctrl+Alt+M");
  EXPECT_FALSE(shortcuts.status().shortcut_error);

  FakeGrabber busy;
  busy.held = {"<Ctrl><Alt>m"};
  DesktopShortcuts blocked(busy);
  EXPECT_EQ(blocked.start("Ctrl+Alt+M"), "3초 메모");
  EXPECT_EQ(blocked.status().shortcut, "");
  EXPECT_EQ(blocked.status().shortcut_error, shortcut_taken_sentence("Ctrl+Alt+M"));

  FakeGrabber unused;
  DesktopShortcuts none(unused);
  // Empty text means no shortcut is wanted: nothing is grabbed, no error is kept and the label
  // carries no keys.
  EXPECT_EQ(none.start(""), "3초 메모");
  EXPECT_TRUE(unused.calls.empty());
  EXPECT_FALSE(none.status().shortcut_error);
}

TEST(DesktopShortcutsTest, SwitchingKeepsOneShortcutRegistered) {
  FakeGrabber grabber;
  grabber.held = {"<Ctrl><Alt>h"};
  DesktopShortcuts shortcuts(grabber);
  const storage::Settings defaults;  // no workbench: the default shortcut
  // Before set-up nothing is switched.
  EXPECT_TRUE(shortcuts.apply(defaults, with_shortcut("Ctrl+Alt+K")));
  EXPECT_TRUE(grabber.calls.empty());

  shortcuts.start("Ctrl+Alt+M");
  // Drops the calls made by start, so the next checks see only what apply does.
  grabber.calls.clear();
  EXPECT_TRUE(shortcuts.apply(defaults, with_shortcut("Ctrl+Alt+M ")));
  EXPECT_TRUE(grabber.calls.empty()) << "equal once trimmed";

  // Texts are compared by spelling, not by keys: the same keys in lower case are released and
  // grabbed again, and the status takes the new spelling.
  EXPECT_TRUE(shortcuts.apply(defaults, with_shortcut("ctrl+alt+m")));
  EXPECT_EQ(grabber.calls, (std::vector<std::string>{"release <Ctrl><Alt>m", "grab <Ctrl><Alt>m"}));
  EXPECT_EQ(shortcuts.status().shortcut, "ctrl+alt+m");

  grabber.calls.clear();
  // The old keys are released before the new ones are tried. When "<Ctrl><Alt>h" is refused,
  // "<Ctrl><Alt>m" is grabbed back, so the status still names the old shortcut.
  auto taken = shortcuts.apply(with_shortcut("ctrl+alt+m"), with_shortcut("Ctrl+Alt+H"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), shortcut_taken_sentence("Ctrl+Alt+H"));
  EXPECT_EQ(grabber.calls, (std::vector<std::string>{"release <Ctrl><Alt>m", "grab <Ctrl><Alt>h",
                                                     "grab <Ctrl><Alt>m"}));
  EXPECT_EQ(shortcuts.status().shortcut, "ctrl+alt+m");

  grabber.calls.clear();
  auto unreadable = shortcuts.apply(with_shortcut("ctrl+alt+m"), with_shortcut("Shift+F5"));
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(grabber.calls.empty()) << "nothing is released for a text that does not read";

  // Clearing the text is a valid switch: the status empties and the label loses its keys.
  EXPECT_TRUE(shortcuts.apply(with_shortcut("ctrl+alt+m"), with_shortcut("")));
  EXPECT_EQ(shortcuts.status().shortcut, "");
  EXPECT_EQ(grabber.labels.back(), "3초 메모");
}

}  // namespace
}  // namespace mireudam::shell
