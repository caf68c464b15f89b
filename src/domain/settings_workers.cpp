/*
 * Checks, stamps and stores the settings record, and keeps the memo shortcut in step with it. Both
 * ways of saving pass through normalise_settings and then store_settings, which writes the file
 * before it replaces the live record. save_settings normalises before it locks; update_settings
 * must lock first, because its starting point is the live record itself. settings_set_worker wraps
 * a save between switching the shortcut and, on failure, switching it back.
 */
#include "domain/settings_workers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/memo_shortcut.h"
#include "net/base_url.h"
#include "storage/record_store.h"
#include "storage/settings_file.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::domain {
namespace {

// The refusal sentence in normalise_settings spells out both limits, so they have to change
// together. Both ends are allowed: 10 and 600 pass, 9 and 601 fail.
constexpr std::uint32_t kShortestTimeoutSec = 10;
constexpr std::uint32_t kLongestTimeoutSec = 600;

void trim_folder(std::optional<std::string>& folder) {
  if (!folder) return;
  const std::string_view trimmed = text::trim_white_space(*folder);
  if (trimmed.empty()) {
    folder.reset();
  } else {
    // Builds a new string first, since `trimmed` still points into the text being replaced.
    folder = std::string(trimmed);
  }
}

// Trims only to test for blanks and compares entries as given: "a", " ", "a", " a" leaves "a", "
// a".
std::vector<std::string> without_blanks_and_repeats(std::vector<std::string> entries) {
  std::vector<std::string> kept;
  for (std::string& entry : entries) {
    if (text::trim_white_space(entry).empty()) continue;
    if (std::find(kept.begin(), kept.end(), entry) != kept.end()) continue;
    kept.push_back(std::move(entry));
  }
  return kept;
}

// The checks and normalisations, done before the lock is taken.
Result<storage::Settings> normalise_settings(storage::Settings next) {
  const std::uint32_t timeout = next.ai.timeout_sec;
  if (timeout < kShortestTimeoutSec || timeout > kLongestTimeoutSec) {
    return fail("AI 응답 대기 시간은 10~600초 사이로 정해 주세요.");
  }
  next.ai.openai_compat_base_url =
      std::string(text::trim_white_space(next.ai.openai_compat_base_url));
  // Only the verdict is used; what gets stored is the trimmed text, not the parsed form.
  if (auto checked = net::parse_base_url(next.ai.openai_compat_base_url); !checked) {
    return fail(std::move(checked).error());
  }
  trim_folder(next.data.extra_backup_dir);
  trim_folder(next.data.update_folder);
  next.sections.show_hidden = without_blanks_and_repeats(std::move(next.sections.show_hidden));
  return next;
}

}  // namespace

namespace {

// Stamps, writes settings.json and swaps the live record in; the caller holds the write lock.
Result<storage::Settings> store_settings(const storage::WriteLocked& locked,
                                         storage::Settings record) {
  // A reference to the live record, so the fields kept from it must be read before the assignment
  // at the end replaces it.
  const storage::Settings& stored = locked->settings;
  const storage::StoreContext& context = locked->context();
  record.device_id = stored.device_id;
  record.schema_version = stored.schema_version;
  record.updated_at = util::next_timestamp(stored.updated_at, context.clock);
  // Has to come before the write, which puts a new settings.json in the same folder. If settling
  // fails the flag stays set and the next save tries again; once it succeeds, a failed write does
  // not bring the flag back.
  if (locked->damaged_settings_in_place) {
    if (auto settled = storage::settle_damaged_settings(context.data_dir(), context.writer);
        !settled) {
      return fail(std::move(settled).error());
    }
    locked->damaged_settings_in_place = false;
  }
  if (auto written =
          storage::write_settings_file(context.writer, context.data_dir() / "settings.json", record);
      !written) {
    return fail(std::move(written).error());
  }
  locked->settings = record;
  return record;
}

}  // namespace

Result<storage::Settings> save_settings(storage::RecordStore& store, storage::Settings next) {
  auto normalised = normalise_settings(std::move(next));
  if (!normalised) return normalised;
  storage::WriteLocked locked = store.write();
  return store_settings(locked, *std::move(normalised));
}

Result<std::optional<storage::Settings>> update_settings(storage::RecordStore& store,
                                                         const SettingsChange& change) {
  storage::WriteLocked locked = store.write();
  storage::Settings record = locked->settings;
  // On false the edited copy is dropped unchecked, so `change` must return true for its edits to
  // count.
  if (!change(record)) return std::optional<storage::Settings>();
  auto normalised = normalise_settings(std::move(record));
  if (!normalised) return fail(std::move(normalised).error());
  auto stored = store_settings(locked, *std::move(normalised));
  if (!stored) return fail(std::move(stored).error());
  return std::optional<storage::Settings>(*std::move(stored));
}

storage::Settings settings_get_worker(const storage::RecordStore& store) {
  return store.settings_snapshot();
}

Result<storage::Settings> settings_set_worker(storage::RecordStore& store, MemoShortcut& shortcut,
                                              storage::Settings next) {
  // The snapshot is needed twice: to tell the shortcut what it is switching from, and to switch it
  // back. No lock may be held here, as save_settings takes the write lock itself.
  const storage::Settings previous = store.settings_snapshot();
  if (auto switched = shortcut.apply(previous, next); !switched) {
    return fail(std::move(switched).error());
  }
  // Passes a copy, because the failure branch still needs `next` to undo the switch.
  auto saved = save_settings(store, next);
  if (!saved) {
    (void)shortcut.apply(next, previous);
    return fail(std::move(saved).error());
  }
  return saved;
}

}  // namespace mireudam::domain
