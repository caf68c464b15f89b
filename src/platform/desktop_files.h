// The desktop's file services that the commands use: opening a file in the program the desktop
// associates with its type, and the open-file dialog. Each shell implements them (GTK on its own
// thread, the headless bridge shell from the files a test writes); a run without a desktop has
// neither, which no_file_opener() and no_file_picker() stand for.
// Thread rule: implementations are thread-safe; command tasks call them, never under the
// store's lock. The free functions are pure.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace mireudam::platform {

struct FileTypeFilter {
  std::string name;
  std::vector<std::string> extensions;  // "pdf", or "*" for every file
};

struct FilePickRequest {
  std::string title;
  bool multiple = false;
  std::vector<FileTypeFilter> filters;  // in the order shown
};

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Hands the file:// address `url` to the desktop's default program for its type. Fails with
  // the system's reason (no program, a refusal, no desktop).
  virtual Result<void> open_file_url(const std::string& url) = 0;
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Shows the open-file dialog and waits until the teacher closes it: the chosen entries in the
  // dialog's order, each the local path or nothing for an entry that has none; no list when the
  // dialog was cancelled. Fails when there is no dialog to show.
  virtual Result<std::optional<std::vector<std::optional<std::filesystem::path>>>> pick_files(
      const FilePickRequest& request) = 0;
};

// Fail at once: the opener with "no desktop", the picker with "데스크톱 창에서만 할 수 있어요.".
FileOpener& no_file_opener();
FilePicker& no_file_picker();

// The dialog pattern for one extension, matching it in any letter case: "pdf" gives
// "*.[pP][dD][fF]", "*" gives "*"; characters other than ASCII letters stay as they are.
std::string case_insensitive_pattern(std::string_view extension);

// The file:// address of an absolute path, every byte other than ASCII letters, digits, "/",
// "-", ".", "_" and "~" written as %XX.
std::string file_url(const std::filesystem::path& path);

}  // namespace mireudam::platform
