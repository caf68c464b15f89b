// RecordStore: the records of one data folder. Every record of the folder is held in memory
// (six collections ordered by id, four lookup indexes, the settings and the catalogs of every
// school year) in one RecordStoreState behind one writer-preferring reader-writer lock; every change
// is written through to its file before the lock is released. Built once by load_record_store
// (record_store_load.h) and shared by the application state for the life of the process.
//
// The lock convention is carried by the types:
// - RecordStoreState is reachable only through a lock guard: `store.read()` gives a ReadLocked,
//   `store.write()` a WriteLocked. A function that expects its caller to hold the lock takes the
//   state: `const RecordStoreState&` needs the read lock (or the write lock), `RecordStoreState&`
//   needs the write lock, which is the only way to get one.
// - A function that locks by itself takes the store (`const RecordStore&` or `RecordStore&`). Nothing
//   reachable from a state or a guard gives the store back, so code that holds the lock cannot
//   call a locking function with what it has: double locking does not compile. (Debug builds
//   also stop a thread that takes the same store's lock twice.)
//
// Thread rule: thread-safe. Changes hold the write lock from the lookup of the record they
// change through the disk write to the update of the collection and the indexes; reads hold the
// read lock while they copy. The folder record and the device id are fixed after the load and
// read without the lock.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "storage/data_paths.h"
#include "storage/settings.h"
#include "platform/random.h"
#include "base/atomic_writer.h"
#include "storage/catalog_years.h"
#include "storage/record_indexes.h"
#include "storage/records/chat_record.h"
#include "storage/records/class_record.h"
#include "storage/records/draft_record.h"
#include "storage/records/material_record.h"
#include "storage/records/note_record.h"
#include "storage/records/student_record.h"
#include "storage/record_store_read.h"
#include "util/clock.h"
#include "util/result.h"
#include "util/rw_lock.h"

namespace mireudam::storage {

// A collection: id -> record, in id byte order. Deleted records stay in it.
template <class Record>
using Collection = std::map<std::string, Record, std::less<>>;

// What an import keeps free on the data root's volume unless the store was loaded with another
// floor (1 GiB).
inline constexpr std::uint64_t kImportFreeSpaceReserve = std::uint64_t{1} << 30;

// What the store keeps outside the lock: fixed after the load.
struct StoreContext {
  storage::DataPaths paths;   // a copy of the folder record the store was loaded from
  std::string device_id;  // stamped into `updatedBy` by every save
  const util::Clock& clock;
  util::RandomSource& random;  // new record ids
  base::AtomicWriter writer;            // every record file goes through it
  // Bytes an import leaves free on the data root's volume when it stages version files.
  std::uint64_t import_free_space_reserve = kImportFreeSpaceReserve;

  const std::filesystem::path& data_dir() const { return paths.data_dir; }
};

// The guarded part of the store. Only a lock guard hands one out; it cannot be copied.
class RecordStoreState {
 public:
  RecordStoreState(const RecordStoreState&) = delete;
  RecordStoreState& operator=(const RecordStoreState&) = delete;

  // Fixed after the load; safe to read under either lock.
  const StoreContext& context() const { return context_; }

  // Guarded by the store's lock
  storage::Settings settings;  // its profile's school year is the catalog year
  // The load found settings.json unreadable and could not move it aside: the next settings save
  // moves it into the quarantine before it writes (settings_file.h).
  bool damaged_settings_in_place = false;
  RecordIndexes indexes;   // over live records only
  Collection<Class> classes;
  Collection<Student> students;
  Collection<Note> notes;
  Collection<Draft> drafts;
  Collection<Conversation> conversations;
  Collection<Material> materials;
  CatalogYears catalogs;

  // Raised each time the write lock is taken: two reads that see the same number see the same
  // records.
  std::uint64_t revision() const { return revision_; }

 private:
  friend class RecordStore;
  friend class WriteLocked;
  explicit RecordStoreState(const StoreContext& context) : context_(context) {}

  const StoreContext& context_;
  std::uint64_t revision_ = 0;
};

namespace detail {
// Marks, for debug builds, that this thread holds `lock` for as long as it lives.
class HeldLockMark {
 public:
  explicit HeldLockMark(const util::RwLock& lock);
  ~HeldLockMark();
  HeldLockMark(const HeldLockMark&) = delete;
  HeldLockMark& operator=(const HeldLockMark&) = delete;

 private:
  const util::RwLock& lock_;
};
}  // namespace detail

// The read lock, held until the guard is destroyed. Neither copied nor moved.
class ReadLocked {
 public:
  ReadLocked(const ReadLocked&) = delete;
  ReadLocked& operator=(const ReadLocked&) = delete;

  const RecordStoreState& state() const { return state_; }
  const RecordStoreState* operator->() const { return &state_; }

 private:
  friend class RecordStore;
  ReadLocked(util::RwLock& lock, const RecordStoreState& state);

  detail::HeldLockMark mark_;
  std::shared_lock<util::RwLock> lock_;
  const RecordStoreState& state_;
};

// The write lock, held until the guard is destroyed. Neither copied nor moved.
class WriteLocked {
 public:
  WriteLocked(const WriteLocked&) = delete;
  WriteLocked& operator=(const WriteLocked&) = delete;

  RecordStoreState& state() const { return state_; }
  RecordStoreState* operator->() const { return &state_; }

 private:
  friend class RecordStore;
  WriteLocked(util::RwLock& lock, RecordStoreState& state);

  detail::HeldLockMark mark_;
  std::unique_lock<util::RwLock> lock_;
  RecordStoreState& state_;
};

class RecordStore final : public RecordStoreRead {
 public:
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Builds a store whose state `fill` sets up before anyone else can see it (so without the
  // lock): the load does this once. Fails with the sentence of `fill`, and nothing is kept.
  static Result<std::unique_ptr<RecordStore>> assemble(
      StoreContext context, const std::function<Result<void>(RecordStoreState&)>& fill);

  // Takes the read lock; waits while a change holds the write lock or waits for it.
  [[nodiscard]] ReadLocked read() const;
  // Takes the write lock; waits for every reader and writer before it.
  [[nodiscard]] WriteLocked write();

  // Fixed after the load; no lock needed.
  const StoreContext& context() const { return context_; }
  const storage::DataPaths& paths() const { return context_.paths; }
  const std::string& device_id() const { return context_.device_id; }

  // RecordStoreRead
  std::optional<Student> get_student(std::string_view id) const override;
  std::vector<Student> classmates_of_student(std::string_view id) const override;
  std::vector<StudentNameEntry> student_name_list() const override;
  std::optional<Class> get_class(std::string_view id) const override;
  std::vector<Note> notes_by_ids(std::span<const std::string> ids) const override;
  storage::Settings settings_snapshot() const override;
  std::optional<Template> template_by_id(std::string_view id) const override;
  std::vector<Template> templates_for_year() const override;
  std::optional<SectionDef> section_def_by_key(std::string_view key) const override;
  std::vector<SectionDef> section_defs_for_year() const override;
  std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules_for_year() const override;
  std::vector<Note> notes_of_student(std::string_view student_id) const override;
  std::vector<Draft> drafts_of_section(std::string_view section_key) const override;
  std::vector<Class> classes_of_student(std::string_view student_id) const override;
  std::shared_ptr<const CheckRules> check_rules_for_year() const override;
  Result<Taxonomy> taxonomy_for_year() const override;

  // Answer texts kept with the revision of the records they were written from (the caller holds
  // the read lock while it reads the revision, writes the text and keeps it): an answer read from
  // the records alone is the same text until the next change. The last few (up to 1 MiB each) are
  // kept.
  std::optional<std::string> kept_answer(std::string_view key, std::uint64_t revision) const;
  void keep_answer(std::string_view key, std::uint64_t revision, const std::string& text) const;

 private:
  explicit RecordStore(StoreContext context);

  struct KeptAnswer {
    std::uint64_t revision = 0;
    std::string key;  // empty: none
    std::string text;
  };

  // Fixed after construction
  const StoreContext context_;
  mutable util::RwLock lock_;
  RecordStoreState state_;  // Guarded by lock_
  mutable std::mutex kept_mutex_;
  mutable std::array<KeptAnswer, 4> kept_;  // Guarded by kept_mutex_
  mutable std::size_t kept_next_ = 0;       // Guarded by kept_mutex_
};

// The catalog year: the school year of the settings' profile.
SchoolYear catalog_year(const RecordStoreState& state);

// Lookups for code that holds the lock (either mode). The borrowed lists stay valid only while
// the lock is held; empty lists when the catalog has no year at all. The rule sets are the
// store's shared objects (no copy): without any forbidden-expression rules, a new empty set of
// format 1 for the catalog year; without any check rules, the built-in ones.
const std::vector<SectionDef>& sections_for_year(const RecordStoreState& state);
const std::vector<Template>& template_list_for_year(const RecordStoreState& state);
std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules_for_year(const RecordStoreState& state);
std::shared_ptr<const CheckRules> check_rules_for_year(const RecordStoreState& state);

// Take the read lock themselves and hand out a copy. Fail with "인터뷰 질문(interview) 파일이
// 없습니다." / "인터뷰 카드 목록(taxonomy) 파일이 없습니다." when no year is loaded.
Result<InterviewSet> interview_set_for_year(const RecordStore& store);
Result<Taxonomy> taxonomy_for_year(const RecordStore& store);

// The numbers of live classes, students, notes and drafts, each held to 4294967295.
struct RecordCounts {
  std::uint32_t classes = 0;
  std::uint32_t students = 0;
  std::uint32_t notes = 0;
  std::uint32_t drafts = 0;

  bool operator==(const RecordCounts&) const = default;
};
RecordCounts count_live_records(const RecordStoreState& state);

}  // namespace mireudam::storage
