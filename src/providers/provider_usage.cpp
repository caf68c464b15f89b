/*
 * Reads and writes the usage figures of a provider and maps a provider to its usage page. The
 * three describe overloads hold the member tables for reading, and provider_usage_json is their
 * hand-written counterpart, so a key added or renamed on one side must change on the other too.
 */
#include "providers/internal/provider_usage.h"

#include <nlohmann/json.hpp>

namespace mireudam::ai {

// The argument is an unnamed tag that selects the overload by type. The table is built once, on
// the first call, and the returned reference stays valid for the rest of the process.
const json::StructReader<UsageWindow>& describe(std::type_identity<UsageWindow>) {
  static const auto reader = json::StructReader<UsageWindow>("UsageWindow", 0)
                                 .optional("minutes", &UsageWindow::minutes)
                                 .required("usedPercent", &UsageWindow::used_percent)
                                 .optional("resetsAt", &UsageWindow::resets_at);
  return reader;
}

const json::StructReader<UsageCredits>& describe(std::type_identity<UsageCredits>) {
  static const auto reader = json::StructReader<UsageCredits>("UsageCredits", 0)
                                 .required("usedCents", &UsageCredits::used_cents)
                                 .optional("limitCents", &UsageCredits::limit_cents)
                                 .optional("remainingCents", &UsageCredits::remaining_cents);
  return reader;
}

const json::StructReader<ProviderUsage>& describe(std::type_identity<ProviderUsage>) {
  // windows is registered as defaulted and not as required, which fits the writer: it leaves the
  // key out when the list is empty.
  static const auto reader = json::StructReader<ProviderUsage>("ProviderUsage", 0)
                                 .defaulted("windows", &ProviderUsage::windows)
                                 .optional("credits", &ProviderUsage::credits)
                                 .required("checkedAt", &ProviderUsage::checked_at);
  return reader;
}

json::ReadResult<ProviderUsage> read_provider_usage(std::string_view text) {
  return json::read_text<ProviderUsage>(text);
}

nlohmann::ordered_json provider_usage_json(const ProviderUsage& usage) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!usage.windows.empty()) {
    nlohmann::ordered_json windows = nlohmann::ordered_json::array();
    for (const UsageWindow& window : usage.windows) {
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      // Unset members are left out and not written as null. A window with just a percentage
      // becomes an object with the single key usedPercent.
      if (window.minutes) entry["minutes"] = *window.minutes;
      entry["usedPercent"] = window.used_percent;
      if (window.resets_at) entry["resetsAt"] = *window.resets_at;
      windows.push_back(std::move(entry));
    }
    out["windows"] = std::move(windows);
  }
  if (usage.credits) {
    nlohmann::ordered_json credits = nlohmann::ordered_json::object();
    credits["usedCents"] = usage.credits->used_cents;
    if (usage.credits->limit_cents) credits["limitCents"] = *usage.credits->limit_cents;
    if (usage.credits->remaining_cents) credits["remainingCents"] = *usage.credits->remaining_cents;
    out["credits"] = std::move(credits);
  }
  out["checkedAt"] = usage.checked_at;
  return out;
}

// The id alone decides the address. The clipboard provider has no usage page, and the return after
// the switch covers a value outside the enumerators.
std::optional<std::string> provider_usage_url(storage::ProviderId id) {
  switch (id) {
    case storage::ProviderId::kClipboard:
      return std::nullopt;
    case storage::ProviderId::kClaudeCli:
      return "https://claude.ai/settings/usage";
    case storage::ProviderId::kCodexCli:
      return "https://chatgpt.com/codex/settings/usage";
    case storage::ProviderId::kOpenaiCompat:
      return "https://openrouter.ai/activity";
    case storage::ProviderId::kGeminiApi:
      return "https://aistudio.google.com/rate-limit";
  }
  return std::nullopt;
}

}  // namespace mireudam::ai
