// The small enumerations that travel with the settings and the command boundary. Each is written
// as its name in a JSON string, matched exactly (letter case included); reader messages list the
// names in the order given here. Plain values; any thread.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "util/json_read.h"

namespace mireudam::app {

// How far the AI may help.
enum class AiScope { kOff, kPolishOnly, kDraftAllowed };
// The chat's model mode.
enum class ModelEffort { kAuto, kFast, kDeep };
// The AI services, always in this order.
enum class ProviderId { kClipboard, kClaudeCli, kCodexCli, kOpenaiCompat, kGeminiApi };
// The folder argument of open_path.
enum class FolderKind { kDataDir, kBackupDir, kLogDir };
// The level of a page log line.
enum class FrontendLogLevel { kDebug, kInfo, kWarn, kError };

// The scope a text names, or the reader's unknown-variant error (no position).
json::ReadResult<AiScope> ai_scope_from_str(std::string_view text);
// The ProviderId a text names exactly, or the unknown-variant error listing the five names.
json::ReadResult<ProviderId> read_provider_id(std::string_view text);

}  // namespace mireudam::app

namespace mireudam::json {

template <>
struct EnumNames<app::AiScope> {
  static constexpr std::array<std::pair<app::AiScope, std::string_view>, 3> kNames{{
      {app::AiScope::kOff, "off"},
      {app::AiScope::kPolishOnly, "polish_only"},
      {app::AiScope::kDraftAllowed, "draft_allowed"},
  }};
};

template <>
struct EnumNames<app::ModelEffort> {
  static constexpr std::array<std::pair<app::ModelEffort, std::string_view>, 3> kNames{{
      {app::ModelEffort::kAuto, "auto"},
      {app::ModelEffort::kFast, "fast"},
      {app::ModelEffort::kDeep, "deep"},
  }};
};

template <>
struct EnumNames<app::ProviderId> {
  static constexpr std::array<std::pair<app::ProviderId, std::string_view>, 5> kNames{{
      {app::ProviderId::kClipboard, "clipboard"},
      {app::ProviderId::kClaudeCli, "claude-cli"},
      {app::ProviderId::kCodexCli, "codex-cli"},
      {app::ProviderId::kOpenaiCompat, "openai-compat"},
      {app::ProviderId::kGeminiApi, "gemini-api"},
  }};
};

template <>
struct EnumNames<app::FolderKind> {
  static constexpr std::array<std::pair<app::FolderKind, std::string_view>, 3> kNames{{
      {app::FolderKind::kDataDir, "dataDir"},
      {app::FolderKind::kBackupDir, "backupDir"},
      {app::FolderKind::kLogDir, "logDir"},
  }};
};

template <>
struct EnumNames<app::FrontendLogLevel> {
  static constexpr std::array<std::pair<app::FrontendLogLevel, std::string_view>, 4> kNames{{
      {app::FrontendLogLevel::kDebug, "debug"},
      {app::FrontendLogLevel::kInfo, "info"},
      {app::FrontendLogLevel::kWarn, "warn"},
      {app::FrontendLogLevel::kError, "error"},
  }};
};

}  // namespace mireudam::json
