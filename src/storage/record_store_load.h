// load_record_store: builds the store of one data folder from disk, once, at start-up (and for the
// trial root). In this order: the data format (meta.json), the settings, the catalogs (sections,
// forbidden rules, templates with the teacher's overrides, card lists, interview sets, check
// rules), the six collections (classes, students, notes, drafts, chats, materials), the indexes,
// and the log line "자료 불러오기 완료" with the live counts.
//
// In each collection folder a left-over "<name>.tmp" is deleted, only regular files named
// "*.json" (exactly, lower case) are read, and a file that cannot be read as its record, or
// whose id is not its name, is moved to `<data>/_quarantine/<folder>/` with a warning; a damaged
// file is never deleted. The files of all six folders are read and parsed on several threads as
// one pool of work; every effect (deletions, moves, log lines) happens on the calling thread,
// folder after folder in load order and in listing order within a folder; then the collections
// and their indexes are put together side by side.
// Nobody else sees the store while it loads; no lock is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "storage/data_paths.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/sleeper.h"
#include "storage/record_store.h"
#include "util/clock.h"
#include "util/result.h"

namespace mireudam::storage {

// The services of the store and its load; null members take the real ones. Tests hand in a
// fault-injecting file system (the atomic writer writes through it), a fake clock and a fixed
// random source.
struct StoreServices {
  platform::FileSystem* files = nullptr;
  platform::Sleeper* sleeper = nullptr;
  const util::Clock* clock = nullptr;
  util::RandomSource* random = nullptr;
  unsigned reader_threads = 0;  // threads reading record files; 0: one per usable CPU
  // The free space an import keeps on the volume; none: kImportFreeSpaceReserve.
  std::optional<std::uint64_t> import_free_space_reserve;
};

// The store, or the sentence that stops the start: the data format's, the settings', or "{folder}
// 폴더를 읽을 수 없습니다: {os error}" for a collection folder that exists but cannot be listed.
Result<std::unique_ptr<RecordStore>> load_record_store(const storage::DataPaths& paths,
                                                  const StoreServices& services = {});

}  // namespace mireudam::storage
