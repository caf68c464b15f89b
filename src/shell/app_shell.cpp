#include "shell/app_shell.h"

#include "dispatch/desktop.h"
#include "domain/memo_shortcut.h"

namespace mireudam::shell {

domain::MemoShortcut& Shell::memo_shortcut() { return domain::no_memo_shortcut(); }
dispatch::Desktop& Shell::desktop() { return dispatch::no_desktop(); }
platform::FileOpener* Shell::file_opener() { return nullptr; }
platform::FilePicker* Shell::file_picker() { return nullptr; }
platform::ClipboardBackend* Shell::clipboard() { return nullptr; }
BrowserOpener Shell::browser_opener() { return {}; }

}  // namespace mireudam::shell
