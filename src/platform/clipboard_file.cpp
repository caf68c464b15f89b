/*
 * Two clipboards that need no desktop: one refuses each access with the same fixed message, the
 * other keeps its text in a file and takes its own mutex around each read and write.
 */
#include <string>

#include "platform/clipboard.h"
#include "platform/file_access.h"

namespace mireudam::platform {

Result<void> UnavailableClipboard::write_text(std::string_view) {
  return fail(std::string(kClipboardUnsupported));
}

Result<std::optional<std::string>> UnavailableClipboard::read_text() {
  return fail(std::string(kClipboardUnsupported));
}

Result<void> FileClipboard::write_text(std::string_view text) {
  std::lock_guard lock(mu_);
  auto file = create_file_no_follow(path_);
  if (!file) return fail(file.error().describe());
  if (auto written = file->write_all(text); !written) return fail(written.error().describe());
  return {};
}

Result<std::optional<std::string>> FileClipboard::read_text() {
  std::lock_guard lock(mu_);
  auto text = read_file(path_);
  if (!text) {
    // Checked before the general failure, so reading before the first write succeeds.
    if (is_not_found_error(text.error())) return std::optional<std::string>();
    return fail(text.error().describe());
  }
  return std::optional<std::string>(std::move(*text));
}

}  // namespace mireudam::platform
