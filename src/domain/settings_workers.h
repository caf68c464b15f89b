// Saving the teacher's settings: the one way the live settings record of a data folder changes.
// The settings commands use it, and so does every other part that changes a field and stores
// the whole record again. The whole record is replaced: there is no revision check, the last
// save wins.
// Thread-safe. It takes the store's write lock itself, so the caller must not hold the lock.
#pragma once

#include <functional>
#include <optional>

#include "storage/settings.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::domain {

class MemoShortcut;

// Checks and normalises `next` without the lock; then, under the store's write lock, keeps the
// stored `deviceId` and `schemaVersion`, stamps `updatedAt` later than the stored one, writes
// <data>/settings.json through the store's writer and only then replaces the live record.
// Returns the record as stored (the file, the live record and the answer agree), or one
// sentence, with neither the file nor the live record changed:
//   "AI 응답 대기 시간은 10~600초 사이로 정해 주세요."  timeoutSec outside 10..600
//   the sentence of net::parse_base_url                  openaiCompatBaseUrl not usable
//   "저장 형식 오류: {}" / "저장하지 못했습니다({}): {}"  the write failed
// Normalised: openaiCompatBaseUrl trimmed; extraBackupDir and updateFolder trimmed, absent when
// nothing is left; showHidden without blank entries and without repeats of an earlier entry
// (compared exactly; kept entries stay as given). Nothing else is checked or changed.
Result<storage::Settings> save_settings(storage::RecordStore& store, storage::Settings next);

// A change of a few fields of the live record: edits the copy it is given and says whether
// anything changed.
using SettingsChange = std::function<bool(storage::Settings&)>;

// Changes the live record in one write-lock hold, so a save between the copy and the write
// cannot be lost: copies the live record, applies `change`, then checks, normalises, stamps and
// writes as save_settings does. Nothing changed: nothing written, none returned. Fails with
// save_settings' sentences, the file and the live record unchanged. `change` runs under the
// store's lock and must not touch the store.
Result<std::optional<storage::Settings>> update_settings(storage::RecordStore& store,
                                                         const SettingsChange& change);

// A copy of the live settings record (read lock for the copy only).
storage::Settings settings_get_worker(const storage::RecordStore& store);

// settings_set: the shortcut is switched before the save, so a shortcut that cannot be used
// stops the save with its sentence; after a failed save the previous one is registered again (a
// failure of that is dropped: the teacher sees the save's sentence, which is what went wrong).
Result<storage::Settings> settings_set_worker(storage::RecordStore& store, MemoShortcut& shortcut,
                                              storage::Settings next);

}  // namespace mireudam::domain
