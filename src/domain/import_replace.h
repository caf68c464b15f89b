// The replace pass of an import: the archive's records become the data, collection by collection
// (students, classes, notes, drafts, conversations). Each archive record is written unless its
// whole value already equals the stored one; every stored record the archive lacks, soft-deleted
// ones included, loses its file, its map entry and its index entries. No time test, no matching
// by key: the archive copy always wins. The caller holds the store's write lock.
#pragma once

#include "domain/import_merge.h"
#include "storage/import_archive.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::domain {

// Fails with the first writer's sentence or "지우지 못했습니다({folder}/{id}): {}"; what was done
// before stays done, on disk and in memory alike.
Result<void> replace_imported_records(storage::RecordStoreState& state,
                                      const storage::ArchiveContents& archive,
                                      ImportCounts& counts);

}  // namespace mireudam::domain
