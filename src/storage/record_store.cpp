/*
 * Builds the store, hands out its lock guards and answers lookups from memory. A guard notes the
 * lock as held by this thread, waits for it and then exposes the state. Free functions that take
 * the state rely on their caller's guard, while those that take the store open one themselves, as
 * the read interface does; what they return are copies or shared pointers, which outlive the lock.
 * Kept answers sit apart under their own mutex and are matched by the revision that taking the
 * write lock raises.
 */
#include "storage/record_store.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <tuple>
#include <vector>

namespace mireudam::storage {
namespace detail {
namespace {

// The store locks this thread holds; a lock is held at most once, so a second take is a bug.
thread_local std::vector<const util::RwLock*> t_held_locks;

// Called only from an assert, which vanishes when NDEBUG is defined; the attribute silences the
// unused-function warning there.
[[maybe_unused]] bool held_here(const util::RwLock& lock) {
  return std::find(t_held_locks.begin(), t_held_locks.end(), &lock) != t_held_locks.end();
}

}  // namespace

HeldLockMark::HeldLockMark(const util::RwLock& lock) : lock_(lock) {
  assert(!held_here(lock) && "this thread already holds the store's lock");
  t_held_locks.push_back(&lock_);
}

// Searches by address instead of popping the last entry, so guards of different stores may end in
// any order.
HeldLockMark::~HeldLockMark() {
  auto it = std::find(t_held_locks.begin(), t_held_locks.end(), &lock_);
  if (it != t_held_locks.end()) t_held_locks.erase(it);
}

}  // namespace detail

// The mark comes first, so the check runs before the lock is waited for.
ReadLocked::ReadLocked(util::RwLock& lock, const RecordStoreState& state)
    : mark_(lock), lock_(lock), state_(state) {}

WriteLocked::WriteLocked(util::RwLock& lock, RecordStoreState& state)
    : mark_(lock), lock_(lock), state_(state) {
  // Runs once the lock is held, and counts even if the holder then changes nothing. After a write
  // takes revision 7 to 8, texts kept for 7 no longer match.
  ++state_.revision_;
}

// The state keeps a reference to `context_`, so `context_` must be declared before `state_` in the
// class and the store must stay at one address.
RecordStore::RecordStore(StoreContext context) : context_(std::move(context)), state_(context_) {}

Result<std::unique_ptr<RecordStore>> RecordStore::assemble(
    StoreContext context, const std::function<Result<void>(RecordStoreState&)>& fill) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<RecordStore> store(new RecordStore(std::move(context)));
  // On failure the half-filled store is destroyed with its pointer. The fill takes no write lock,
  // so a finished store starts at revision 0.
  if (auto filled = fill(store->state_); !filled) return fail(std::move(filled).error());
  return store;
}

ReadLocked RecordStore::read() const { return ReadLocked(lock_, state_); }

WriteLocked RecordStore::write() { return WriteLocked(lock_, state_); }

std::optional<std::string> RecordStore::kept_answer(std::string_view key,
                                                    std::uint64_t revision) const {
  // Callers may share the read lock, so several threads can get here at once; the mutex guards the
  // slots among them.
  const std::lock_guard lock(kept_mutex_);
  for (const KeptAnswer& kept : kept_) {
    // An unused slot has an empty key and revision 0, so without the emptiness test an empty key
    // at revision 0 would match it.
    if (kept.revision == revision && !kept.key.empty() && kept.key == key) return kept.text;
  }
  return std::nullopt;
}

void RecordStore::keep_answer(std::string_view key, std::uint64_t revision,
                              const std::string& text) const {
  // A long text is written again each time rather than held.
  constexpr std::size_t kLongestKept = std::size_t{1} << 20;
  if (key.empty() || text.size() > kLongestKept) return;
  const std::lock_guard lock(kept_mutex_);
  for (KeptAnswer& kept : kept_) {
    if (kept.key == key) {  // one text per key: the newer revision
      // A text from an older revision is dropped here, so it cannot replace a newer one.
      if (kept.revision <= revision) {
        kept.revision = revision;
        kept.text = text;
      }
      return;
    }
  }
  // New keys fill the slots in turn: with four slots, 3 is followed by (3 + 1) % 4 = 0, which
  // overwrites the slot filled longest ago. Refreshing a key does not move its turn.
  KeptAnswer& slot = kept_[kept_next_];
  kept_next_ = (kept_next_ + 1) % kept_.size();
  slot.revision = revision;
  slot.key = std::string(key);
  slot.text = text;
}

// ---------------------------------------------------------------------------------------------
// Lookups under the caller's lock.

namespace {

// An unknown id and a deleted record give the same empty result. The copy lets callers use the
// record after the lock is gone.
template <class Record>
std::optional<Record> live_copy(const Collection<Record>& collection, std::string_view id) {
  auto found = collection.find(id);
  if (found == collection.end() || !found->second.meta.live()) return std::nullopt;
  return found->second;
}

// The live records of `collection` named by `ids`, in id order.
template <class Record>
std::vector<Record> live_copies(const Collection<Record>& collection, const IdSet& ids) {
  std::vector<Record> out;
  for (const auto& id : ids) {
    if (auto record = live_copy(collection, id)) out.push_back(std::move(*record));
  }
  return out;
}

// The static empty list gives callers a valid reference when no entry is found.
template <class List>
const List& list_for_year(const YearMap<List>& years, SchoolYear year) {
  static const List kEmpty;
  const List* entry = entry_for_year(years, year);
  return entry != nullptr ? *entry : kEmpty;
}

std::uint32_t saturated(std::size_t count) {
  // Clamps before narrowing: 4294967296 would otherwise become 0, and here it becomes 4294967295.
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

template <class Record>
std::uint32_t count_live(const Collection<Record>& collection) {
  std::size_t count = 0;
  // Deleted records stay in the collection, so its size would count too many.
  for (const auto& [id, record] : collection) count += record.meta.live() ? 1 : 0;
  return saturated(count);
}

}  // namespace

SchoolYear catalog_year(const RecordStoreState& state) { return state.settings.profile.school_year; }

const std::vector<SectionDef>& sections_for_year(const RecordStoreState& state) {
  return list_for_year(state.catalogs.sections, catalog_year(state));
}

const std::vector<Template>& template_list_for_year(const RecordStoreState& state) {
  return list_for_year(state.catalogs.templates, catalog_year(state));
}

std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules_for_year(const RecordStoreState& state) {
  const SchoolYear year = catalog_year(state);
  if (const auto* rules = entry_for_year(state.catalogs.lint_rules, year)) return *rules;
  // Made anew on each call and carrying the catalog year, so callers get a usable object and need
  // no null check for this case.
  auto empty = std::make_shared<lint::CompiledLintRuleSet>();
  empty->set.schema_version = 1;
  empty->set.school_year = year;
  return empty;
}

std::shared_ptr<const CheckRules> check_rules_for_year(const RecordStoreState& state) {
  const SchoolYear year = catalog_year(state);
  if (const auto* rules = entry_for_year(state.catalogs.check_rules, year)) return *rules;
  return builtin_check_rules_for_year(year);
}

// Takes the read lock itself, so the caller must not hold it. `set` points into the guarded state,
// and the return copies it before the guard is destroyed.
Result<InterviewSet> interview_set_for_year(const RecordStore& store) {
  auto locked = store.read();
  const auto* set = entry_for_year(locked->catalogs.interview_sets, catalog_year(locked.state()));
  if (set == nullptr) return fail("인터뷰 질문(interview) 파일이 없습니다.");
  return *set;
}

Result<Taxonomy> taxonomy_for_year(const RecordStore& store) {
  auto locked = store.read();
  const auto* taxonomy = entry_for_year(locked->catalogs.taxonomies, catalog_year(locked.state()));
  if (taxonomy == nullptr) return fail("인터뷰 카드 목록(taxonomy) 파일이 없습니다.");
  return *taxonomy;
}

RecordCounts count_live_records(const RecordStoreState& state) {
  return RecordCounts{count_live(state.classes), count_live(state.students),
                      count_live(state.notes), count_live(state.drafts)};
}

// ---------------------------------------------------------------------------------------------
// The read-only interface: each operation under one hold of the read lock.

std::optional<Student> RecordStore::get_student(std::string_view id) const {
  auto locked = read();
  return live_copy(locked->students, id);
}

std::vector<Student> RecordStore::classmates_of_student(std::string_view id) const {
  auto locked = read();
  const RecordStoreState& state = locked.state();
  if (!live_copy(state.students, id)) return {};
  // Starting with the student's own id means the result includes that student, even one in no
  // class; the set keeps a student shared by two classes from appearing twice.
  IdSet ids{std::string(id)};
  for (const auto& class_id : ids_in(state.indexes.classes_by_member, id)) {
    auto found = state.classes.find(class_id);
    if (found == state.classes.end() || !found->second.meta.live()) continue;
    ids.insert(found->second.member_ids.begin(), found->second.member_ids.end());
  }
  // Member ids without a live student record are dropped here.
  std::vector<Student> classmates = live_copies(state.students, ids);
  std::sort(classmates.begin(), classmates.end(), [](const Student& a, const Student& b) {
    // Compares grade, then ban, then no: (1, 2, 5) comes before (1, 3, 1). The id settles ties, so
    // the order is the same on every call.
    return std::tie(a.grade, a.ban, a.no, a.meta.id) < std::tie(b.grade, b.ban, b.no, b.meta.id);
  });
  return classmates;
}

std::vector<StudentNameEntry> RecordStore::student_name_list() const {
  auto locked = read();
  std::vector<StudentNameEntry> names;
  names.reserve(locked->students.size());
  // Deleted students are listed too, unlike in the other student lookups here.
  for (const auto& [id, student] : locked->students) {
    names.push_back(StudentNameEntry{id, student.name, student.former_names});
  }
  return names;
}

std::optional<Class> RecordStore::get_class(std::string_view id) const {
  auto locked = read();
  return live_copy(locked->classes, id);
}

std::vector<Note> RecordStore::notes_by_ids(std::span<const std::string> ids) const {
  auto locked = read();
  std::vector<Note> notes;
  // The result follows the order of `ids`, repeats included; unknown and deleted notes are
  // skipped, so positions need not line up with the input.
  for (const auto& id : ids) {
    if (auto note = live_copy(locked->notes, id)) notes.push_back(std::move(*note));
  }
  return notes;
}

storage::Settings RecordStore::settings_snapshot() const {
  auto locked = read();
  return locked->settings;
}

std::optional<Template> RecordStore::template_by_id(std::string_view id) const {
  auto locked = read();
  for (const auto& entry : template_list_for_year(locked.state())) {
    if (entry.id == id) return entry;
  }
  return std::nullopt;
}

std::vector<Template> RecordStore::templates_for_year() const {
  auto locked = read();
  return template_list_for_year(locked.state());
}

std::optional<SectionDef> RecordStore::section_def_by_key(std::string_view key) const {
  auto locked = read();
  // Returns the first entry with this key in the catalog year's list, as a copy.
  for (const auto& entry : sections_for_year(locked.state())) {
    if (entry.key == key) return entry;
  }
  return std::nullopt;
}

std::vector<SectionDef> RecordStore::section_defs_for_year() const {
  auto locked = read();
  return sections_for_year(locked.state());
}

std::shared_ptr<const lint::CompiledLintRuleSet> RecordStore::lint_rules_for_year() const {
  auto locked = read();
  // The qualifier is needed because the member of the same name hides the free function.
  return storage::lint_rules_for_year(locked.state());
}

std::vector<Note> RecordStore::notes_of_student(std::string_view student_id) const {
  auto locked = read();
  // The id set is borrowed from the index, so the same guard must cover both the lookup and the
  // copying.
  return live_copies(locked->notes, ids_in(locked->indexes.notes_by_student, student_id));
}

std::vector<Draft> RecordStore::drafts_of_section(std::string_view section_key) const {
  auto locked = read();
  std::vector<Draft> drafts;
  // No index is keyed by section alone, so this walks the whole collection, across all students,
  // and returns drafts in id order.
  for (const auto& [id, draft] : locked->drafts) {
    if (draft.meta.live() && draft.section_key == section_key) drafts.push_back(draft);
  }
  return drafts;
}

std::vector<Class> RecordStore::classes_of_student(std::string_view student_id) const {
  auto locked = read();
  return live_copies(locked->classes, ids_in(locked->indexes.classes_by_member, student_id));
}

std::shared_ptr<const CheckRules> RecordStore::check_rules_for_year() const {
  auto locked = read();
  return storage::check_rules_for_year(locked.state());
}

Result<Taxonomy> RecordStore::taxonomy_for_year() const {
  // Opens no guard here, because the free function takes the read lock and a second hold by this
  // thread would trip the debug assertion.
  return storage::taxonomy_for_year(*this);
}

}  // namespace mireudam::storage
