#include "storage/record_store_load.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/log.h"
#include "platform/directory_listing.h"
#include "platform/file_access.h"
#include "platform/usable_cpus.h"
#include "storage/builtin_catalogs.h"
#include "storage/catalog_loading.h"
#include "storage/data_meta.h"
#include "storage/quarantine.h"
#include "storage/record_id.h"
#include "storage/record_kinds.h"
#include "storage/settings_file.h"
#include "storage/user_templates.h"
#include "text/utf8.h"
#include "util/run_parallel.h"

namespace mireudam::storage {
namespace {

constexpr std::string_view kTarget = "mireudam::storage::repo";

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// One listed entry of a collection folder and what the load makes of it.
struct EntryOutcome {
  enum class Action { kSkip, kDeleteTemporary, kReadFailed, kDamaged, kKeep };
  Action action = Action::kSkip;
  std::string name;    // the entry's name as text
  std::string detail;  // kReadFailed: the OS error; kDamaged: the reason
};

// One collection folder between its listing and its records: the folder held open while its
// files are read, what each entry comes to, and the records read, one slot per "*.json" file.
// Each record read goes straight into a node of its collection, made on the reading thread, so
// the collection is later put together without moving or allocating anything.
template <class Record>
struct FolderLoad {
  std::filesystem::path folder;
  platform::ListedFolder listed;
  std::vector<EntryOutcome> outcomes;  // one per listed entry, in listing order
  std::vector<std::size_t> to_read;    // the entries that are "*.json" files
  std::vector<typename Collection<Record>::node_type> read;  // parallel to to_read
};

// Lists the collection's folder and sorts its entries out; nothing is read yet. A folder that
// does not exist gives no entries.
template <class Record>
Result<FolderLoad<Record>> list_collection(const std::filesystem::path& data_dir) {
  using Action = EntryOutcome::Action;
  FolderLoad<Record> load;
  load.folder = data_dir / RecordKind<Record>::kFolder;
  auto listed = platform::open_and_list_folder(load.folder);
  if (!listed) {
    if (platform::is_not_found_error(listed.error())) return load;
    return fail(fmt::format("{} 폴더를 읽을 수 없습니다: {}", load.folder.string(),
                            listed.error().describe()));
  }
  load.listed = std::move(listed).value();
  const auto& entries = load.listed.entries;
  load.outcomes.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != platform::EntryKind::kRegularFile) continue;
    EntryOutcome& outcome = load.outcomes[i];
    outcome.name = text::to_utf8_lossy(entries[i].name);
    if (ends_with(outcome.name, ".tmp")) {
      outcome.action = Action::kDeleteTemporary;
    } else if (ends_with(outcome.name, ".json")) {
      load.to_read.push_back(i);
    }
  }
  load.read.resize(load.to_read.size());
  return load;
}

// Reads and checks the k-th "*.json" file. Pure apart from reading the file; touches only its
// own outcome and slot, so different k may run at once.
template <class Record>
void read_entry(FolderLoad<Record>& load, std::size_t k) {
  using Action = EntryOutcome::Action;
  const std::size_t i = load.to_read[k];
  EntryOutcome& outcome = load.outcomes[i];
  auto bytes = platform::read_file_in(load.listed.handle, load.listed.entries[i].name);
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
  Collection<Record> node_maker;
  std::string id = record->meta.id;
  node_maker.emplace(std::move(id), std::move(*record));
  load.read[k] = node_maker.extract(node_maker.begin());
}

// The deletions, moves and log lines of one folder, in listing order.
template <class Record>
void apply_effects(const FolderLoad<Record>& load, const std::filesystem::path& data_dir,
                   platform::FileSystem& files) {
  using Action = EntryOutcome::Action;
  const std::string_view folder = RecordKind<Record>::kFolder;
  for (std::size_t i = 0; i < load.outcomes.size(); ++i) {
    const EntryOutcome& outcome = load.outcomes[i];
    if (outcome.action == Action::kSkip || outcome.action == Action::kKeep) continue;
    const std::filesystem::path path = load.folder / load.listed.entries[i].name;
    if (outcome.action == Action::kDeleteTemporary) {
      (void)files.remove_file(path);
    } else if (outcome.action == Action::kReadFailed) {
      log::warn(kTarget, "읽기 실패, 건너뜀: " + outcome.detail,
                {{"collection", folder}, {"file", outcome.name}});
    } else if (auto moved = quarantine_file(path, data_dir / "_quarantine", folder)) {
      log::warn(kTarget, "손상된 파일을 격리함: " + outcome.detail,
                {{"collection", folder}, {"file", outcome.name}, {"to", *moved}});
    } else {
      log::warn(kTarget,
                fmt::format("손상된 파일을 격리하지 못함({}): {}", outcome.detail,
                            moved.error().describe()),
                {{"collection", folder}, {"file", outcome.name}});
    }
  }
}

// The records kept, as the collection: sorted by id once and handed to the map in that order, so
// each goes in at the end without a search. Ids are file names, so no two are the same; were they,
// the later in listing order would win, as with one insertion after the other.
template <class Record>
Collection<Record> take_collection(FolderLoad<Record>& load) {
  using Node = typename Collection<Record>::node_type;
  std::vector<Node*> kept;
  kept.reserve(load.read.size());
  for (Node& node : load.read) {
    if (!node.empty()) kept.push_back(&node);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Node* a, const Node* b) { return a->key() < b->key(); });
  Collection<Record> collection;
  for (Node* node : kept) {
    auto at = collection.insert(collection.end(), std::move(*node));
    if (!node->empty()) at->second = std::move(node->mapped());  // the same id again
  }
  load.read = std::vector<Node>();
  return collection;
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

// The six collection folders between their listing and the state, in load order; a folder not
// listed (the load stopped before it) has none.
struct CollectionLoads {
  std::optional<FolderLoad<Class>> classes;
  std::optional<FolderLoad<Student>> students;
  std::optional<FolderLoad<Note>> notes;
  std::optional<FolderLoad<Draft>> drafts;
  std::optional<FolderLoad<Conversation>> conversations;
  std::optional<FolderLoad<Material>> materials;

  // Calls visit(load) for each listed folder, in load order.
  template <class Visit>
  void each(const Visit& visit) {
    auto one = [&](auto& load) {
      if (load) visit(*load);
    };
    one(classes);
    one(students);
    one(notes);
    one(drafts);
    one(conversations);
    one(materials);
  }
};

template <class Record>
Result<void> list_into(std::optional<FolderLoad<Record>>& slot,
                       const std::filesystem::path& data_dir) {
  auto listed = list_collection<Record>(data_dir);
  if (!listed) return fail(std::move(listed).error());
  slot = std::move(*listed);
  return {};
}

// Lists the folders in load order, stopping at the first that cannot be listed: its sentence is
// returned, and the folders after it are not looked at.
Result<void> list_collections(CollectionLoads& loads, const std::filesystem::path& data_dir) {
  if (auto done = list_into(loads.classes, data_dir); !done) return done;
  if (auto done = list_into(loads.students, data_dir); !done) return done;
  if (auto done = list_into(loads.notes, data_dir); !done) return done;
  if (auto done = list_into(loads.drafts, data_dir); !done) return done;
  if (auto done = list_into(loads.conversations, data_dir); !done) return done;
  return list_into(loads.materials, data_dir);
}

// A listed folder's collection and its index put into the state: the records in id order, so
// that where two live students share a key, the greater id is the one indexed. Each collection
// touches its own members of the state alone, so different collections may be taken at once.
void take_into(RecordStoreState& state, FolderLoad<Class>& load) {
  state.classes = take_collection(load);
  for (const auto& [id, record] : state.classes) index_class(state.indexes, record);
}
void take_into(RecordStoreState& state, FolderLoad<Student>& load) {
  state.students = take_collection(load);
  state.indexes.students_by_key.reserve(state.students.size());
  for (const auto& [id, record] : state.students) index_student_key(state.indexes, record);
}
void take_into(RecordStoreState& state, FolderLoad<Note>& load) {
  state.notes = take_collection(load);
  for (const auto& [id, record] : state.notes) index_note(state.indexes, record);
}
void take_into(RecordStoreState& state, FolderLoad<Draft>& load) {
  state.drafts = take_collection(load);
  state.indexes.drafts_by_key.reserve(state.drafts.size());
  for (const auto& [id, record] : state.drafts) index_draft(state.indexes, record);
}
void take_into(RecordStoreState& state, FolderLoad<Conversation>& load) {
  state.conversations = take_collection(load);
}
void take_into(RecordStoreState& state, FolderLoad<Material>& load) {
  state.materials = take_collection(load);
}

// One listed folder in the pool of reads: how to read its k-th file, how to take its collection,
// and how many of its files are still to be read.
struct PooledFolder {
  std::function<void(std::size_t)> read;
  std::function<void()> take;
  std::size_t first = 0;  // its first task in the pool
  std::atomic<std::size_t> left{0};
};

// Every "*.json" file of every listed folder, read on up to `threads` threads as one pool of
// work, so that a small folder never leaves threads idle while a large one is still read. The
// thread that reads a folder's last file takes its collection into the state while the others go
// on reading the folders after it.
void read_and_take_collections(RecordStoreState& state, CollectionLoads& loads, unsigned threads) {
  std::deque<PooledFolder> folders;
  std::vector<std::size_t> starts;
  std::size_t tasks = 0;
  loads.each([&](auto& load) {
    PooledFolder& folder = folders.emplace_back();
    folder.read = [&load](std::size_t k) { read_entry(load, k); };
    folder.take = [&state, &load] { take_into(state, load); };
    folder.first = tasks;
    folder.left = load.to_read.size();
    starts.push_back(tasks);
    tasks += load.to_read.size();
  });
  for (PooledFolder& folder : folders) {
    if (folder.left == 0) folder.take();
  }
  util::run_parallel(tasks, threads, [&](std::size_t task) {
    const auto at = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), task) -
                                             starts.begin() - 1);
    PooledFolder& folder = folders[at];
    folder.read(task - folder.first);
    // The last reader sees every other reader's slot (acquire) before it takes the collection.
    if (folder.left.fetch_sub(1, std::memory_order_acq_rel) == 1) folder.take();
  });
}

// The six collections: every listed folder is read and its collection taken into the state;
// then, folder after folder in load order, its deletions, moves and log lines in listing order.
// A folder that cannot be listed fails the load after what the folders before it did.
Result<void> load_records(RecordStoreState& state, platform::FileSystem& files, unsigned threads) {
  const auto& dir = state.context().data_dir();
  CollectionLoads loads;
  const Result<void> listed = list_collections(loads, dir);
  read_and_take_collections(state, loads, threads);
  loads.each([&](const auto& load) { apply_effects(load, dir, files); });
  return listed;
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
  const unsigned threads =
      services.reader_threads != 0 ? services.reader_threads : platform::usable_cpu_count();
  const base::AtomicWriter writer(files, sleeper);

  auto meta = prepare_data_folder(paths, DataFolderServices{writer, clock, random, {}});
  if (!meta) return fail(std::move(meta).error());
  auto settings = storage::load_settings_file(paths, meta->device_id, writer, clock);
  if (!settings) return fail(std::move(settings).error());
  CatalogYears catalogs = load_catalogs(paths.data_dir);

  StoreContext context{
      paths,  meta->device_id,
      clock,  random,
      writer, services.import_free_space_reserve.value_or(kImportFreeSpaceReserve)};
  return RecordStore::assemble(std::move(context), [&](RecordStoreState& state) -> Result<void> {
    state.settings = std::move(settings->settings);
    state.damaged_settings_in_place = settings->damaged_file_in_place;
    state.catalogs = std::move(catalogs);
    if (auto done = load_records(state, files, threads); !done) return done;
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
