// ProviderStatus: the status of one provider as the status screen lists it, with its JSON form in
// the fixed key order. Also the provider mode and its reader. Plain values; pure functions.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/json_read.h"
#include "providers/ai_error.h"
#include "providers/internal/provider_usage.h"
#include "providers/manifest_entries.h"
#include "storage/settings_enums.h"

namespace mireudam::ai {

enum class ProviderMode { kRoundtrip, kSync };

// Reads "roundtrip" or "sync"; anything else is the reader's unknown-variant refusal.
json::ReadResult<ProviderMode> read_provider_mode(std::string_view text);
// Adds the key "mode" with the mode's name to `out`.
void serialize_provider_mode(nlohmann::ordered_json& out, ProviderMode mode);

// The status lists the same records that the manifest's sections hold.
using ModelEntry = ModelInfo;
using ChatSite = ClipboardSite;

// Why a provider cannot be used now: the error value and the help of its manifest section.
struct ProviderProblem {
  AiError error;
  std::vector<std::string> help_steps;  // always written
  std::optional<std::string> help_url;
  std::optional<std::string> copy_command;

  bool operator==(const ProviderProblem&) const = default;
};

struct ProviderStatus {
  storage::ProviderId id = storage::ProviderId::kClipboard;
  std::string name;
  ProviderMode mode = ProviderMode::kSync;
  std::optional<bool> installed;  // written as null when unset
  std::optional<bool> logged_in;  // written as null when unset
  std::optional<bool> has_key;
  std::optional<std::string> version;
  std::optional<std::string> account;
  std::optional<std::string> plan;
  std::optional<std::vector<ModelEntry>> models;
  std::optional<std::vector<ChatSite>> sites;
  std::optional<std::string> data_warning;
  std::optional<bool> override_active;
  std::optional<std::string> binary_path;
  std::string checked_at;  // always written
  std::optional<ProviderProblem> problem;
  std::optional<bool> free;
  std::optional<ProviderUsage> usage;
  std::optional<std::string> usage_url;
  std::optional<bool> reads_images;
  std::optional<std::string> image_note;

  bool operator==(const ProviderStatus&) const = default;
};

// The record in the fixed key order; never throws (invalid UTF-8 is replaced when written).
nlohmann::ordered_json provider_status_json(const ProviderStatus& status);

}  // namespace mireudam::ai

namespace mireudam::json {
template <>
struct EnumNames<ai::ProviderMode> {
  static constexpr std::array<std::pair<ai::ProviderMode, std::string_view>, 2> kNames{{
      {ai::ProviderMode::kRoundtrip, "roundtrip"},
      {ai::ProviderMode::kSync, "sync"},
  }};
};
}  // namespace mireudam::json
