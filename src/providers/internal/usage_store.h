// The account usage store: the latest usage reading per provider with its plan name, kept in
// memory and in data/ai-usage.json, plus the converters of the readings the Codex and Claude
// Code tools report.
// Thread rule: UsageStore is thread-safe. Decisions take the store lock; the file is written
// after that lock is released, from a copy, under a save lock, and only the newest copy is
// written (saves from different commands share the atomic writer's one temporary name).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_writer.h"
#include "providers/internal/provider_usage.h"
#include "storage/settings_enums.h"
#include "util/result.h"

namespace mireudam::ai {

struct KnownUsage {
  std::optional<std::string> plan;
  ProviderUsage usage;

  bool operator==(const KnownUsage&) const = default;
};

const json::StructReader<KnownUsage>& describe(std::type_identity<KnownUsage>);

using KnownUsageMap = std::map<storage::ProviderId, KnownUsage>;

// The store read from `path`; empty, silently, on any failure (one bad entry discards all).
KnownUsageMap read_known_usage(const std::filesystem::path& path);

// The file's text: two-space indent, one key per line in the table order, absent keys and an
// empty `windows` left out.
std::string ai_usage_file_text(const KnownUsageMap& store);

// Writes the file: the folder made first (its OS text on failure), then "저장하지 못했습니다
// ({file name}): {error}" when the atomic write fails.
Result<void> write_ai_usage_file(const std::filesystem::path& path, const KnownUsageMap& store,
                                 const base::AtomicWriter& writer);

class UsageStore {
 public:
  // `path` is data/ai-usage.json; `writer` must outlive the store.
  UsageStore(std::filesystem::path path, KnownUsageMap initial, const base::AtomicWriter& writer);

  // Records one reading unless the stored one is newer (an equal checkedAt replaces), keeping
  // the stored plan when none is given, then writes the store; a failed write is the warning
  // "사용량을 저장하지 못했습니다: {error}" and the reading stays in memory.
  void save(storage::ProviderId provider, std::optional<std::string> plan, ProviderUsage reading);

  KnownUsageMap snapshot() const;
  // A copy of the provider's entry, if any.
  std::optional<KnownUsage> entry(storage::ProviderId provider) const;

 private:
  const std::filesystem::path path_;
  const base::AtomicWriter& writer_;
  mutable std::mutex mu_;
  KnownUsageMap entries_;      // guarded by mu_
  std::uint64_t sequence_ = 0;  // guarded by mu_: stamps each copy
  std::mutex save_mu_;
  std::uint64_t written_ = 0;  // guarded by save_mu_: the newest copy written
};

// One window of a Codex rate-limit report, or none without a usable usedPercent.
std::optional<UsageWindow> codex_usage_window(const nlohmann::json& window);

// One member of the unifiedWindows object of a Claude Code rate-limit event, or none.
std::optional<UsageWindow> parse_usage_window(std::string_view key, const nlohmann::json& value);

// The windows of a Claude Code rate-limit event (members in key order, then sorted stably by
// minutes, unknown last), or none when no member gave one.
std::optional<ProviderUsage> claude_usage_windows(const nlohmann::json& event,
                                                  std::string checked_at);

}  // namespace mireudam::ai
