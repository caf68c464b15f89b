/*
 * Keeps the last known usage of each provider in memory and in one JSON file, and turns two shapes
 * of rate-limit JSON into usage windows. A save first updates the map under one mutex, which also
 * hands out a sequence number, and then writes the file under a second mutex, where that number
 * decides whether the copy is still worth writing. The parsers keep no state and share the helpers
 * for percentages and reset times. Unusable input gives an empty result, while a failed file write
 * gives an error text.
 */
#include "providers/internal/usage_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "json/json_write.h"
#include "platform/file_access.h"
#include "platform/file_system.h"
#include "util/timestamp.h"

namespace mireudam::ai {
namespace {

constexpr std::string_view kTarget = "mireudam::providers::usage";
// The dates the time form can hold: 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr std::int64_t kEarliestSecond = -62167219200;
constexpr std::int64_t kLatestSecond = 253402300799;

// A share in whole percent: halves away from zero, clamped to the u32 range; none when negative
// (minus zero counts as zero) or not finite.
std::optional<std::uint32_t> whole_percent(double value) {
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  const double rounded = std::round(value);
  // The clamp comes before the cast because converting a double outside the u32 range is undefined
  // behaviour. 12.5 gives 13 and 1e12 gives 4294967295.
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

// A reset time from Unix seconds: integers as they are (saturating at the i64 maximum),
// fractions cut toward zero; none when not a number or outside the dates the form holds.
std::optional<std::string> reset_time(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  std::int64_t seconds = 0;
  // is_number_integer() is true for unsigned values as well, so the unsigned case has to be tested
  // first for huge values to reach the saturating conversion.
  if (value->is_number_unsigned()) {
    const auto raw = value->get<std::uint64_t>();
    seconds = raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                  ? std::numeric_limits<std::int64_t>::max()
                  : static_cast<std::int64_t>(raw);
  } else if (value->is_number_integer()) {
    seconds = value->get<std::int64_t>();
  } else {
    const double raw = std::trunc(value->get<double>());
    // The range is checked on the double, before the cast, because casting an out-of-range double
    // to an integer is undefined. -0.5 is cut to zero and gives the first second of 1970.
    if (!std::isfinite(raw) || raw < static_cast<double>(kEarliestSecond) ||
        raw > static_cast<double>(kLatestSecond)) {
      return std::nullopt;
    }
    seconds = static_cast<std::int64_t>(raw);
  }
  if (seconds < kEarliestSecond || seconds > kLatestSecond) return std::nullopt;
  return util::format_timestamp(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

// Null means the key is absent; a key holding JSON null still gives a pointer, so callers check
// the type too. The pointer refers into `object` and must not outlive it.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

// The reader is built once, on the first call, and the returned reference stays valid afterwards.
// Its two keys are the ones ai_usage_file_text writes, so changing one side alone would keep saved
// files from reading back.
const json::StructReader<KnownUsage>& describe(std::type_identity<KnownUsage>) {
  static const auto reader = json::StructReader<KnownUsage>("KnownUsage", 0)
                                 .optional("plan", &KnownUsage::plan)
                                 .required("usage", &KnownUsage::usage);
  return reader;
}

// An unreadable file and a text that does not parse both give an empty map, so the caller cannot
// tell them from a store that holds nothing.
KnownUsageMap read_known_usage(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return {};
  auto read = json::read_text<KnownUsageMap>(*bytes);
  if (!read) return {};
  return *std::move(read);
}

std::string ai_usage_file_text(const KnownUsageMap& store) {
  // The ordered JSON type keeps insertion order, so providers appear in the map's order with
  // "plan" ahead of "usage". An unset plan is left out, which the reader accepts because that key
  // is optional.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [provider, known] : store) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    if (known.plan) entry["plan"] = *known.plan;
    entry["usage"] = provider_usage_json(known.usage);
    out[std::string(json::enum_name(provider))] = std::move(entry);
  }
  return json::to_file_text(out);
}

Result<void> write_ai_usage_file(const std::filesystem::path& path, const KnownUsageMap& store,
                                 const base::AtomicWriter& writer) {
  if (auto made = writer.file_system().create_directories(path.parent_path()); !made) {
    return fail(made.error().describe());
  }
  // The file writer never throws, so "저장 형식 오류" cannot arise here.
  const std::string text = ai_usage_file_text(store);
  if (auto written = writer.write(path, text); !written) {
    return fail(fmt::format("저장하지 못했습니다({}): {}", path.filename().string(),
                            written.error().describe()));
  }
  return {};
}

// Nothing is read from `path` here; earlier readings have to be passed in as `initial`, for
// instance from read_known_usage.
UsageStore::UsageStore(std::filesystem::path path, KnownUsageMap initial,
                       const base::AtomicWriter& writer)
    : path_(std::move(path)), writer_(writer), entries_(std::move(initial)) {}

// The map lock is released before the file is written, so snapshot() and entry() do not wait for
// the disk. A failed write is only logged: the reading stays in memory and goes out with the next
// successful save, because each copy holds the whole map.
void UsageStore::save(storage::ProviderId provider, std::optional<std::string> plan,
                      ProviderUsage reading) {
  KnownUsageMap copy;
  std::uint64_t stamp = 0;
  {
    std::lock_guard lock(mu_);
    auto stored = entries_.find(provider);
    // An older reading is dropped whole, with no file write; one with an equal time replaces the
    // stored one.
    if (stored != entries_.end() && stored->second.usage.checked_at > reading.checked_at) return;
    // A reading without a plan inherits the stored plan, which has to be fetched before the entry
    // is overwritten.
    if (!plan && stored != entries_.end()) plan = stored->second.plan;
    entries_[provider] = KnownUsage{std::move(plan), std::move(reading)};
    copy = entries_;
    // The number is taken under the same lock as the copy, so a higher number always means a copy
    // made after the lower one.
    stamp = ++sequence_;
  }
  std::lock_guard save_lock(save_mu_);
  // Threads may reach this lock out of order. If the save with stamp 2 gets here first, written_
  // becomes 2 and stamp 1 returns, since writing its copy would put older data back.
  if (stamp < written_) return;  // a newer copy is already in the file
  if (auto written = write_ai_usage_file(path_, copy, writer_); !written) {
    log::warn(kTarget, fmt::format("사용량을 저장하지 못했습니다: {}", written.error()));
    return;
  }
  // Advanced only after success. If a failed stamp 2 counted as written, a waiting stamp 1 would
  // be skipped and neither would reach the file.
  written_ = stamp;
}

KnownUsageMap UsageStore::snapshot() const {
  std::lock_guard lock(mu_);
  return entries_;
}

std::optional<KnownUsage> UsageStore::entry(storage::ProviderId provider) const {
  std::lock_guard lock(mu_);
  auto found = entries_.find(provider);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

// Only a missing or unusable "usedPercent" rejects the window; a bad duration or reset time just
// leaves that field unset. The value is already in percent, unlike the "utilization" share in
// parse_usage_window.
std::optional<UsageWindow> codex_usage_window(const nlohmann::json& window) {
  if (!window.is_object()) return std::nullopt;
  const nlohmann::json* used = member(window, "usedPercent");
  if (used == nullptr || !used->is_number()) return std::nullopt;
  auto percent = whole_percent(used->get<double>());
  if (!percent) return std::nullopt;
  UsageWindow out;
  out.used_percent = *percent;
  if (const nlohmann::json* minutes = member(window, "windowDurationMins")) {
    // The bounds keep the narrowing cast from changing the value. Parsed non-negative integers are
    // stored as unsigned, while the second branch takes signed values set from code. A fraction
    // such as 300.0 fits neither branch.
    if (minutes->is_number_unsigned() && minutes->get<std::uint64_t>() <= 4294967295u) {
      out.minutes = static_cast<std::uint32_t>(minutes->get<std::uint64_t>());
    } else if (minutes->is_number_integer() && minutes->get<std::int64_t>() >= 0 &&
               minutes->get<std::int64_t>() <= 4294967295) {
      out.minutes = static_cast<std::uint32_t>(minutes->get<std::int64_t>());
    }
  }
  out.resets_at = reset_time(member(window, "resetsAt"));
  return out;
}

std::optional<UsageWindow> parse_usage_window(std::string_view key, const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const nlohmann::json* utilization = member(value, "utilization");
  if (utilization == nullptr || !utilization->is_number()) return std::nullopt;
  const double share = utilization->get<double>();
  if (!std::isfinite(share) || share < 0) return std::nullopt;
  // The share is a fraction, so 0.5 becomes 50 and 1.2 becomes 120, with no cap at 100. The result
  // is tested again because the multiplication can overflow to infinity.
  auto percent = whole_percent(share * 100);
  if (!percent) return std::nullopt;
  UsageWindow out;
  out.used_percent = *percent;
  // Matching by prefix gives longer keys with the same start the same length: 5 × 60 = 300 minutes
  // and 7 × 24 × 60 = 10080. Other keys keep no length.
  if (key.starts_with("five_hour")) {
    out.minutes = 300;
  } else if (key.starts_with("seven_day")) {
    out.minutes = 10080;
  }
  out.resets_at = reset_time(member(value, "resetsAt"));
  return out;
}

std::optional<ProviderUsage> claude_usage_windows(const nlohmann::json& event,
                                                  std::string checked_at) {
  if (!event.is_object()) return std::nullopt;
  const nlohmann::json* info = member(event, "rate_limit_info");
  if (info == nullptr || !info->is_object()) return std::nullopt;
  const nlohmann::json* found = member(*info, "unifiedWindows");
  if (found == nullptr || !found->is_object()) return std::nullopt;
  const nlohmann::json& windows = *found;
  ProviderUsage usage;
  // nlohmann::json objects iterate in byte order of their keys.
  for (const auto& [key, value] : windows.items()) {
    // An unusable window is skipped without spoiling the others; only when none is left does the
    // whole event give none.
    if (auto window = parse_usage_window(key, value)) usage.windows.push_back(*window);
  }
  if (usage.windows.empty()) return std::nullopt;
  // Shortest window first, those without a length last. Two without a length compare as equal, as
  // a valid ordering requires, and the stable sort leaves equal ones in key order.
  std::stable_sort(usage.windows.begin(), usage.windows.end(),
                   [](const UsageWindow& a, const UsageWindow& b) {
                     if (!a.minutes) return false;
                     if (!b.minutes) return true;
                     return *a.minutes < *b.minutes;
                   });
  usage.checked_at = std::move(checked_at);
  return usage;
}

}  // namespace mireudam::ai
