// GTK's own dialogs, and handing an address to the desktop's browser.
// One thread: the GTK thread (see MainLoop).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace mireudam::platform::gtk {

class WebWindow;

// A message with one OK button and no owner window, shown without waiting; `on_closed` (may be
// empty) runs on the GTK thread once it is closed, by OK or by closing the window.
enum class MessageLook { kInfo, kWarning, kError };
void show_message_dialog(MessageLook look, const std::string& title, const std::string& text,
                         std::function<void()> on_closed);

enum class FileDialogKind { kOpen, kSave, kFolder };
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // "txt", or "*" for every file
};
struct FileDialog {
  FileDialogKind kind = FileDialogKind::kOpen;
  std::string title;
  std::string cancel_label;
  std::string accept_label;
  bool multiple = false;
  // A folder to start in; for kSave a path that is not a folder names the file in its folder.
  std::string start;
  std::vector<FileFilter> filters;
};

// Runs the dialog over `parent` (may be null) until the teacher answers; asks before a save
// replaces a file. The chosen paths, or none when the teacher cancelled.
std::optional<std::vector<std::string>> run_file_dialog(const FileDialog& dialog,
                                                        WebWindow* parent);

// Opens `url` with the desktop's default handler. Fails with the system's reason.
Result<void> open_with_default_handler(const std::string& url);

}  // namespace mireudam::platform::gtk
