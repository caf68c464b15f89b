// What a provider knows of the teacher's allowance: the usage windows of a subscription, the
// credit of an API key, and when this was checked. One reader and one writer serve the provider
// status and the usage store (ai-usage.json). Plain values; pure functions, any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_read.h"
#include "storage/settings_enums.h"

namespace mireudam::ai {

struct UsageWindow {
  std::optional<std::uint32_t> minutes;  // 300 for five hours, 10080 for seven days
  std::uint32_t used_percent = 0;        // may exceed 100
  std::optional<std::string> resets_at;  // free text as read

  bool operator==(const UsageWindow&) const = default;
};

struct UsageCredits {
  std::uint64_t used_cents = 0;
  std::optional<std::uint64_t> limit_cents;
  std::optional<std::uint64_t> remaining_cents;

  bool operator==(const UsageCredits&) const = default;
};

struct ProviderUsage {
  std::vector<UsageWindow> windows;
  std::optional<UsageCredits> credits;
  std::string checked_at;

  bool operator==(const ProviderUsage&) const = default;
};

const json::StructReader<UsageWindow>& describe(std::type_identity<UsageWindow>);
const json::StructReader<UsageCredits>& describe(std::type_identity<UsageCredits>);
const json::StructReader<ProviderUsage>& describe(std::type_identity<ProviderUsage>);

// Reads one record strictly (positioned refusals, " at line L column C").
json::ReadResult<ProviderUsage> read_provider_usage(std::string_view text);

// The fixed-order form: windows (left out when empty), credits (left out when none), checkedAt.
nlohmann::ordered_json provider_usage_json(const ProviderUsage& usage);

// The page where the teacher sees the provider's usage; none for the clipboard bridge.
std::optional<std::string> provider_usage_url(storage::ProviderId id);

}  // namespace mireudam::ai
