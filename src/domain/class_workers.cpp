/*
 * Reads and changes class records under the store's lock. The list is produced either as copies or
 * as JSON text, both in the order of listed_before, and the text is kept per store revision for
 * the next request. Changes follow one path: take the write lock, find the live record, build a
 * separate record, and hand that to save_class. Since the stored record is not edited in place, an
 * early return leaves it untouched.
 */
#include "domain/class_workers.h"

#include <algorithm>
#include <utility>

#include "domain/live_records.h"
#include "domain/record_sentences.h"
#include "domain/text_lists.h"
#include "storage/record_files.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::domain {

namespace {

// The class list order; equal classes keep their (id) order under a stable sort.
bool listed_before(const storage::Class& a, const storage::Class& b) {
  // Only the year runs downwards: 2025 grade 1 comes before 2025 grade 2, and both come before
  // 2024 grade 1.
  if (a.school_year != b.school_year) return a.school_year > b.school_year;
  if (a.grade != b.grade) return a.grade < b.grade;
  if (a.ban != b.ban) return a.ban < b.ban;  // none orders before every number
  return a.name < b.name;                    // byte order: char_traits<char> compares unsigned
}

bool is_member(const storage::Class& record, std::string_view student_id) {
  return std::find(record.member_ids.begin(), record.member_ids.end(), student_id) !=
         record.member_ids.end();
}

}  // namespace

std::vector<storage::Class> class_list_worker(const storage::RecordStore& store) {
  std::vector<storage::Class> classes;
  {
    // The records are copied inside this scope so that the sort can run after the lock is
    // released.
    auto locked = store.read();
    for (const auto& [id, record] : locked->classes) {
      if (record.meta.live()) classes.push_back(record);
    }
  }
  std::stable_sort(classes.begin(), classes.end(), listed_before);
  return classes;
}

json::JsonText class_list_text_worker(const storage::RecordStore& store) {
  // A class takes some 400 bytes with its members' ids, more with levels.
  constexpr std::size_t kBytesPerClass = 1024;
  json::JsonText answer;
  // Held until the text is finished, because the vector below stores pointers into the store's own
  // records. The revision is read under the same lock, so it belongs to exactly the records that
  // are written out.
  auto locked = store.read();
  // The list asked for again before any change gets the text written the first time.
  const std::uint64_t revision = locked->revision();
  if (auto kept = store.kept_answer("class_list", revision)) {
    answer.text = std::move(*kept);
    return answer;
  }
  std::vector<const storage::Class*> classes;
  classes.reserve(locked->classes.size());
  for (const auto& [id, record] : locked->classes) {
    if (record.meta.live()) classes.push_back(&record);
  }
  std::stable_sort(classes.begin(), classes.end(),
                   [](const storage::Class* a, const storage::Class* b) {
                     return listed_before(*a, *b);
                   });
  // The 2 covers the brackets: three classes reserve 3 * 1024 + 2 = 3074 bytes. It is only an
  // estimate; a longer text makes the string grow.
  answer.text.reserve(classes.size() * kBytesPerClass + 2);
  answer.text.push_back('[');
  for (const storage::Class* record : classes) {
    // A size above 1 means a class already follows the opening bracket, so the first one gets no
    // comma. An empty list becomes "[]".
    if (answer.text.size() > 1) answer.text.push_back(',');
    storage::append_class_text(answer.text, *record);
  }
  answer.text.push_back(']');
  store.keep_answer("class_list", revision, answer.text);
  return answer;
}

Result<storage::Class> class_get_worker(const storage::RecordStore& store, std::string_view id) {
  auto found = storage::get_class(store, id);
  if (!found) return fail(std::string(kClassNotFound));
  return std::move(*found);
}

Result<storage::Class> class_save_worker(storage::RecordStore& store, ClassInput input) {
  const std::string name(text::trim_white_space(input.name));
  if (name.empty()) return fail(std::string(kClassNameMissing));

  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  storage::Class record;
  // Must be filled before the levels are carried over, since is_member looks in this new list.
  // With stored levels for A and B and new members B and C, B keeps its level, A's is dropped and
  // C has none.
  record.member_ids = drop_repeated(input.member_ids);
  if (input.id) {
    const storage::Class* stored = find_live(state.classes, *input.id);
    if (stored == nullptr) return fail(std::string(kClassNotFound));
    record.meta.id = *input.id;
    // Only the levels of members that remain carry over; a member removed and added again
    // starts without one.
    for (const auto& [student_id, level] : stored->levels) {
      if (is_member(record, student_id)) record.levels.emplace(student_id, level);
    }
  }
  record.name = name;
  record.kind = input.kind;
  record.school_year = input.school_year;
  record.grade = input.grade;
  record.ban = input.ban;
  record.subject = trimmed_unless_blank(input.subject);
  record.activity_names = clean_text_list(input.activity_names);
  // The revision the page last saw goes along, so the comparison happens under the same write lock
  // as the save.
  return storage::save_class(state, std::move(record), input.expected_rev);
}

Result<storage::Class> class_levels_worker(storage::RecordStore& store, std::string_view class_id,
                                           std::span<const std::string> student_ids,
                                           std::optional<storage::ClassLevel> level) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Class* stored = find_live(state.classes, class_id);
  if (stored == nullptr) return fail(std::string(kClassNotFound));
  // Changes go to a copy. For the ids A and X, where X is no member, A's level is set in the copy
  // and then X fails; the copy is dropped and the stored class keeps its old levels.
  storage::Class record = *stored;
  for (const std::string& student_id : student_ids) {
    if (!is_member(record, student_id)) return fail(std::string(kNotClassMember));
    if (level) {
      record.levels.insert_or_assign(student_id, *level);
    } else {
      record.levels.erase(student_id);
    }
  }
  return storage::save_class(state, std::move(record), std::nullopt);
}

Result<void> class_delete_worker(storage::RecordStore& store, std::string_view class_id) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Class* stored = find_live(state.classes, class_id);
  if (stored == nullptr) return fail(std::string(kRecordNotFound));
  storage::Class record = *stored;
  // Only the deletion time is set; the record stays in the store, and the live() checks of the
  // other workers then pass over it.
  record.meta.deleted_at = util::now_timestamp(state.context().clock);
  auto saved = storage::save_class(state, std::move(record), std::nullopt);
  if (!saved) return fail(std::move(saved).error());
  return {};
}

}  // namespace mireudam::domain
