// The system clipboard as the AI side uses it: plain Unicode text written and read back. The
// desktop shell supplies the real one; MemoryClipboard stands in where there is no desktop
// (headless runs, tests). Thread rule: implementations are thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace mireudam::platform {

class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  // Replaces the clipboard's content with `text`; the error's text on failure.
  virtual Result<void> write_text(std::string_view text) = 0;
  // The clipboard's text, none when it holds no text; the error's text on failure.
  virtual Result<std::optional<std::string>> read_text() = 0;
};

class MemoryClipboard final : public ClipboardBackend {
 public:
  Result<void> write_text(std::string_view text) override;
  Result<std::optional<std::string>> read_text() override;

 private:
  std::mutex mu_;
  std::optional<std::string> text_;  // guarded by mu_
};

// Where there is no system clipboard (no display): every access fails at once with "The selected
// clipboard is not supported with the current system configuration."
class UnavailableClipboard final : public ClipboardBackend {
 public:
  Result<void> write_text(std::string_view text) override;
  Result<std::optional<std::string>> read_text() override;
};

inline constexpr std::string_view kClipboardUnsupported =
    "The selected clipboard is not supported with the current system configuration.";

// The clipboard of scripted runs: a file that holds the text. Writing replaces it (0600, a link
// at the path is not followed); a missing file reads as no text.
class FileClipboard final : public ClipboardBackend {
 public:
  explicit FileClipboard(std::filesystem::path path) : path_(std::move(path)) {}
  Result<void> write_text(std::string_view text) override;
  Result<std::optional<std::string>> read_text() override;

 private:
  std::mutex mu_;  // one access at a time
  const std::filesystem::path path_;
};

}  // namespace mireudam::platform
