// Saving the teacher's settings: the one way the live settings record of a data folder changes.
// The settings commands use it, and so does every other part that changes a field and stores
// the whole record again. The whole record is replaced: there is no revision check, the last
// save wins.
// Thread-safe. It takes the store's write lock itself, so the caller must not hold the lock.
#pragma once

#include <functional>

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

// One read-modify-write under the store's write lock, so a change made by another caller in
// between is never lost: `change` edits a copy of the stored record and answers whether anything
// is to be written; the copy is then checked, stamped and written exactly as save_settings does.
// When `change` answers false nothing is written and the stored record is the answer.
Result<storage::Settings> change_settings(storage::RecordStore& store,
                                          const std::function<bool(storage::Settings&)>& change);

// A copy of the live settings record (read lock for the copy only).
storage::Settings settings_get_worker(const storage::RecordStore& store);

// settings_set: the shortcut is switched before the save, so a shortcut that cannot be used
// stops the save with its sentence; after a failed save the previous one is registered again (a
// failure of that is dropped: the teacher sees the save's sentence, which is what went wrong).
Result<storage::Settings> settings_set_worker(storage::RecordStore& store, MemoShortcut& shortcut,
                                              storage::Settings next);

}  // namespace mireudam::domain
