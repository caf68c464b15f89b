// The small enumerations that travel with the settings and the command boundary. Each is written
// as its name in a JSON string, matched exactly (letter case included); reader messages list the
// names in the order given here. Plain values; any thread.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/json_read.h"

namespace mireudam::storage {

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

}  // namespace mireudam::storage

namespace mireudam::json {

template <>
struct EnumNames<storage::AiScope> {
  static constexpr std::array<std::pair<storage::AiScope, std::string_view>, 3> kNames{{
      {storage::AiScope::kOff, "off"},
      {storage::AiScope::kPolishOnly, "polish_only"},
      {storage::AiScope::kDraftAllowed, "draft_allowed"},
  }};
};

template <>
struct EnumNames<storage::ModelEffort> {
  static constexpr std::array<std::pair<storage::ModelEffort, std::string_view>, 3> kNames{{
      {storage::ModelEffort::kAuto, "auto"},
      {storage::ModelEffort::kFast, "fast"},
      {storage::ModelEffort::kDeep, "deep"},
  }};
};

template <>
struct EnumNames<storage::ProviderId> {
  static constexpr std::array<std::pair<storage::ProviderId, std::string_view>, 5> kNames{{
      {storage::ProviderId::kClipboard, "clipboard"},
      {storage::ProviderId::kClaudeCli, "claude-cli"},
      {storage::ProviderId::kCodexCli, "codex-cli"},
      {storage::ProviderId::kOpenaiCompat, "openai-compat"},
      {storage::ProviderId::kGeminiApi, "gemini-api"},
  }};
};

template <>
struct EnumNames<storage::FolderKind> {
  static constexpr std::array<std::pair<storage::FolderKind, std::string_view>, 3> kNames{{
      {storage::FolderKind::kDataDir, "dataDir"},
      {storage::FolderKind::kBackupDir, "backupDir"},
      {storage::FolderKind::kLogDir, "logDir"},
  }};
};

template <>
struct EnumNames<storage::FrontendLogLevel> {
  static constexpr std::array<std::pair<storage::FrontendLogLevel, std::string_view>, 4> kNames{{
      {storage::FrontendLogLevel::kDebug, "debug"},
      {storage::FrontendLogLevel::kInfo, "info"},
      {storage::FrontendLogLevel::kWarn, "warn"},
      {storage::FrontendLogLevel::kError, "error"},
  }};
};

}  // namespace mireudam::json
