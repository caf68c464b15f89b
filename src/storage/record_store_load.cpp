#include "storage/record_store_load.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/log.h"
#include "storage/settings_file.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "storage/builtin_catalogs.h"
#include "storage/catalog_loading.h"
#include "storage/data_meta.h"
#include "storage/quarantine.h"
#include "storage/record_id.h"
#include "storage/record_kinds.h"
#include "storage/user_templates.h"
#include "text/utf8.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kTarget = "mireudam::storage::repo";

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Runs task(0) ... task(count - 1) on up to `threads` threads, this one included.
template <class Task>
void run_parallel(std::size_t count, unsigned threads, const Task& task) {
  const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), count);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(workers - 1);
  for (std::size_t t = 1; t < workers; ++t) helpers.emplace_back(work);
  work();
}

// One listed entry and what the load makes of it.
template <class Record>
struct EntryOutcome {
  enum class Action { kSkip, kDeleteTemporary, kReadFailed, kDamaged, kKeep };
  Action action = Action::kSkip;
  const platform::DirectoryEntry* entry = nullptr;
  std::string name;    // the entry's name as text
  std::string detail;  // kReadFailed: the OS error; kDamaged: the reason
  std::optional<Record> record;
};

// Reads and checks one "*.json" file. Pure apart from reading the file.
template <class Record>
void read_entry(EntryOutcome<Record>& outcome) {
  using Action = typename EntryOutcome<Record>::Action;
  auto bytes = platform::read_file(outcome.entry->path);
  if (!bytes) {
    outcome.action = Action::kReadFailed;
    outcome.detail = bytes.error().describe();
    return;
  }
  auto record = RecordKind<Record>::read(text::strip_utf8_bom(*bytes));
  if (!record) {
    outcome.action = Action::kDamaged;
    outcome.detail = json::json_error_text(record.error());
    return;
  }
  const std::string_view stem =
      std::string_view(outcome.name)
          .substr(0, outcome.name.size() - std::string_view(".json").size());
  if (record->meta.id != stem || !is_valid_record_id(stem)) {
    outcome.action = Action::kDamaged;
    outcome.detail = "파일 이름과 id가 다름";
    return;
  }
  outcome.action = Action::kKeep;
  outcome.record = std::move(*record);
}

template <class Record>
void apply_entry(EntryOutcome<Record>& outcome, const std::filesystem::path& data_dir,
                 platform::FileSystem& files, Collection<Record>& collection) {
  using Action = typename EntryOutcome<Record>::Action;
  const std::string_view folder = RecordKind<Record>::kFolder;
  const auto& path = outcome.entry->path;
  switch (outcome.action) {
    case Action::kSkip:
      return;
    case Action::kDeleteTemporary:
      (void)files.remove_file(path);
      return;
    case Action::kReadFailed:
      log::warn(kTarget, "읽기 실패, 건너뜀: " + outcome.detail,
                {{"collection", folder}, {"file", outcome.name}});
      return;
    case Action::kDamaged: {
      auto moved = quarantine_file(path, data_dir / "_quarantine", folder);
      if (moved) {
        log::warn(kTarget, "손상된 파일을 격리함: " + outcome.detail,
                  {{"collection", folder}, {"file", outcome.name}, {"to", *moved}});
      } else {
        log::warn(kTarget,
                  fmt::format("손상된 파일을 격리하지 못함({}): {}", outcome.detail,
                              moved.error().describe()),
                  {{"collection", folder}, {"file", outcome.name}});
      }
      return;
    }
    case Action::kKeep: {
      std::string id = outcome.record->meta.id;
      collection.insert_or_assign(std::move(id), std::move(*outcome.record));
      return;
    }
  }
}

template <class Record>
Result<Collection<Record>> load_collection(const std::filesystem::path& data_dir,
                                           platform::FileSystem& files, unsigned threads) {
  using Action = typename EntryOutcome<Record>::Action;
  const std::filesystem::path folder = data_dir / RecordKind<Record>::kFolder;
  auto listing = platform::list_directory(folder);
  if (!listing) {
    if (platform::is_not_found_error(listing.error())) return Collection<Record>{};
    return fail(
        fmt::format("{} 폴더를 읽을 수 없습니다: {}", folder.string(), listing.error().describe()));
  }
  std::vector<EntryOutcome<Record>> outcomes(listing->size());
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    const auto& entry = (*listing)[i];
    auto& outcome = outcomes[i];
    outcome.entry = &entry;
    if (entry.kind != platform::EntryKind::kRegularFile) continue;
    outcome.name = text::to_utf8_lossy(entry.name);
    if (ends_with(outcome.name, ".tmp")) {
      outcome.action = Action::kDeleteTemporary;
    } else if (ends_with(outcome.name, ".json")) {
      to_read.push_back(i);
    }
  }
  run_parallel(to_read.size(), threads, [&](std::size_t k) { read_entry(outcomes[to_read[k]]); });
  Collection<Record> collection;
  for (auto& outcome : outcomes) apply_entry(outcome, data_dir, files, collection);
  return collection;
}

void build_indexes(RecordStoreState& state) {
  RecordIndexes& indexes = state.indexes;
  for (const auto& [id, record] : state.classes) index_class(indexes, record);
  for (const auto& [id, record] : state.students) index_student_key(indexes, record);
  for (const auto& [id, record] : state.notes) index_note(indexes, record);
  for (const auto& [id, record] : state.drafts) index_draft(indexes, record);
}

CatalogYears load_catalogs(const std::filesystem::path& data_dir) {
  CatalogYears catalogs;
  catalogs.sections = load_sections(data_dir);
  catalogs.lint_rules = load_forbidden_rules(data_dir);
  catalogs.templates = merge_user_templates(builtin_templates(), load_user_templates(data_dir));
  catalogs.taxonomies = load_taxonomy(data_dir);
  catalogs.interview_sets = load_interview_sets(data_dir);
  catalogs.check_rules = load_check_rules(data_dir);
  return catalogs;
}

template <class Record>
Result<void> load_into(Collection<Record>& collection, const std::filesystem::path& data_dir,
                       platform::FileSystem& files, unsigned threads) {
  auto loaded = load_collection<Record>(data_dir, files, threads);
  if (!loaded) return fail(std::move(loaded).error());
  collection = std::move(*loaded);
  return {};
}

Result<void> load_records(RecordStoreState& state, platform::FileSystem& files, unsigned threads) {
  const auto& dir = state.context().data_dir();
  if (auto done = load_into(state.classes, dir, files, threads); !done) return done;
  if (auto done = load_into(state.students, dir, files, threads); !done) return done;
  if (auto done = load_into(state.notes, dir, files, threads); !done) return done;
  if (auto done = load_into(state.drafts, dir, files, threads); !done) return done;
  if (auto done = load_into(state.conversations, dir, files, threads); !done) return done;
  return load_into(state.materials, dir, files, threads);
}

util::RandomSource& system_random() {
  static platform::SystemRandom random;
  return random;
}

}  // namespace

Result<std::unique_ptr<RecordStore>> load_record_store(const storage::DataPaths& paths,
                                                  const StoreServices& services) {
  platform::FileSystem& files = services.files ? *services.files : platform::local_file_system();
  platform::Sleeper& sleeper = services.sleeper ? *services.sleeper : platform::system_sleeper();
  const util::Clock& clock = services.clock ? *services.clock : util::system_clock();
  util::RandomSource& random = services.random ? *services.random : system_random();
  const unsigned threads = services.reader_threads != 0
                               ? services.reader_threads
                               : std::max(1u, std::thread::hardware_concurrency());
  const base::AtomicWriter writer(files, sleeper);

  auto meta = prepare_data_folder(paths, DataFolderServices{writer, clock, random, {}});
  if (!meta) return fail(std::move(meta).error());
  auto settings = storage::load_settings_file(paths, meta->device_id, writer, clock);
  if (!settings) return fail(std::move(settings).error());
  CatalogYears catalogs = load_catalogs(paths.data_dir);

  StoreContext context{paths, meta->device_id, clock, random, writer,
                       services.import_free_space_reserve.value_or(kImportFreeSpaceReserve)};
  return RecordStore::assemble(std::move(context), [&](RecordStoreState& state) -> Result<void> {
    state.settings = std::move(settings->settings);
    state.damaged_settings_in_place = settings->damaged_file_in_place;
    state.catalogs = std::move(catalogs);
    if (auto done = load_records(state, files, threads); !done) return done;
    build_indexes(state);
    const RecordCounts counts = count_live_records(state);
    log::info(kTarget, "자료 불러오기 완료",
              {{"classes", counts.classes},
               {"students", counts.students},
               {"notes", counts.notes},
               {"drafts", counts.drafts}});
    return {};
  });
}

}  // namespace mireudam::storage
