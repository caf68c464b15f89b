// The rules of an import in merge mode: which of two copies of a record is newer, and what the
// losing copy still gives the kept one (former names, keywords, draft versions). Pure functions
// over record values; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "util/result.h"

#include "storage/import_archive.h"
#include "storage/record_meta.h"
#include "storage/record_store.h"
#include "storage/records/draft_record.h"
#include "storage/records/student_record.h"

namespace mireudam::domain {

// What one import did, every archive record counted once.
struct ImportCounts {
  std::uint32_t added = 0;
  std::uint32_t updated = 0;
  std::uint32_t unchanged = 0;
  std::uint32_t deleted = 0;

  bool operator==(const ImportCounts&) const = default;
};

// True when `a` is strictly newer than `b`: both `updatedAt` as instants at full precision when
// both parse, else their texts byte by byte; on a tie the larger `rev`. A full tie is false, so
// the stored copy stays.
bool compare_record_versions(const storage::RecordMeta& a, const storage::RecordMeta& b);

// The order of draft versions: an unreadable `at` first, then by instant, then by `at` text,
// then by id. True when `a` sorts before `b`.
bool compare_timestamps(const storage::DraftVersion& a, const storage::DraftVersion& b);

// Appends to `target`'s former names the source's former names and name that are not blank, not
// its name and not already there (byte for byte, untrimmed). True when any was appended.
bool merge_former_names(storage::Student& target, const storage::Student& source);

// Appends the source's keywords that are not blank and not already there (same text and same
// section, a keyword without a section counting as "behavior"). True when any was appended.
bool merge_keywords(storage::Student& target, const storage::Student& source);

// The union of the stored and the archive versions (the stored copy of a shared id kept), sorted
// stably by compare_timestamps and pruned to 50 with the last version of each side protected.
std::vector<storage::DraftVersion> merge_draft_versions(
    const std::vector<storage::DraftVersion>& stored,
    const std::vector<storage::DraftVersion>& archive);

// Folds the archive's classes, students, notes, drafts and conversations into the store (the
// caller holds the write lock): archive students and drafts new to the store take the id of the
// live stored record with their key, the archive's references follow, then each record is kept
// or replaced by the newer copy, the loser giving its former names, keywords, interview link or
// draft versions. Every record is written with the metadata it carries. The lists are changed
// in place. Fails with the first writer's sentence; what was written before stays written.
Result<void> merge_imported_records(storage::RecordStoreState& state,
                                    storage::ArchiveContents& archive, ImportCounts& counts);

// The archive's conversations through the same decision, whole, with nothing carried over.
Result<void> write_imported_chats(storage::RecordStoreState& state,
                                  const std::vector<storage::Conversation>& conversations,
                                  ImportCounts& counts);

}  // namespace mireudam::domain
