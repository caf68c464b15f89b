/*
 * Keeps the text in memory under one mutex; reading before the first write gives no text.
 */
#include "platform/clipboard.h"

namespace mireudam::platform {

Result<void> MemoryClipboard::write_text(std::string_view text) {
  std::lock_guard lock(mu_);
  text_ = std::string(text);
  return {};
}

Result<std::optional<std::string>> MemoryClipboard::read_text() {
  std::lock_guard lock(mu_);
  return text_;
}

}  // namespace mireudam::platform
