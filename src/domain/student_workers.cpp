/*
 * Lists, fetches, saves and soft-deletes students in the record store. Both list workers pick and
 * order students through one helper, listed_students, and differ only in what they build from its
 * references. A save cleans and checks its input first, then takes the write lock, starts from the
 * stored record or an empty one, and lays the input over it. A delete is also a save, of a copy
 * that carries a deletion time. Changes reach the store through storage::save_student alone, so an
 * early return on a failed check leaves stored data as it was.
 */
#include "domain/student_workers.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "domain/live_records.h"
#include "domain/record_sentences.h"
#include "domain/text_lists.h"
#include "storage/record_files.h"
#include "storage/record_indexes.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::domain {

namespace {

// Compares the four numbers from the most to the least significant, so 2025-3-9-30 comes before
// 2026-1-1-1. Students equal in all four compare as neither before the other, which leaves their
// order to the stable sort.
bool listed_before(const storage::Student& a, const storage::Student& b) {
  if (a.school_year != b.school_year) return a.school_year < b.school_year;
  if (a.grade != b.grade) return a.grade < b.grade;
  if (a.ban != b.ban) return a.ban < b.ban;
  return a.no < b.no;
}

using ListedStudent = std::reference_wrapper<const storage::Student>;

// The students the list answers, in its order, under the caller's read lock: the live members
// of the class (each once, in member order) or every live student (in id order), then sorted
// stably by the four numbers. Sorted as references into the store's map, so nothing is copied.
Result<std::vector<ListedStudent>> listed_students(const storage::RecordStoreState& state,
                                                   const std::optional<StudentQuery>& query) {
  std::vector<ListedStudent> listed;
  if (query && query->class_id) {
    const storage::Class* group = find_live(state.classes, *query->class_id);
    if (group == nullptr) return fail(std::string(kClassNotFound));
    // The loop keeps the temporary vector returned by drop_repeated alive until it ends.
    for (const std::string& member : drop_repeated(group->member_ids)) {
      // Deleting a student leaves its id in the class's member list, so a member without a live
      // record is normal and is skipped, not answered as a failure.
      if (const storage::Student* student = find_live(state.students, member)) {
        listed.emplace_back(*student);
      }
    }
  } else {
    // The map also holds deleted students, so this reserves an upper bound.
    listed.reserve(state.students.size());
    for (const auto& [id, student] : state.students) {
      if (student.meta.live()) listed.emplace_back(student);
    }
  }
  std::stable_sort(listed.begin(), listed.end(), [](ListedStudent a, ListedStudent b) {
    return listed_before(a.get(), b.get());
  });
  return listed;
}

// Step 8 of a save: the link to last year's record, checked under the caller's lock. Absent
// keeps the stored link; blank removes it; anything else must name another live student.
Result<std::optional<std::string>> previous_link(const storage::RecordStoreState& state,
                                                 const StudentInput& input,
                                                 std::optional<std::string> stored) {
  // The stored link goes back without the live check below, so an edit that doesn't mention the
  // link isn't refused here because last year's record has since been deleted.
  if (!input.previous_student_id) return stored;
  std::optional<std::string> link = trimmed_unless_blank(input.previous_student_id);
  // This is a success whose value is "no link". Callers must test the Result for failure first and
  // only then look at the optional inside.
  if (!link) return std::optional<std::string>();
  // Only a change can name itself, since a new student has no id yet. The comparison uses the
  // trimmed link, so spaces around the id don't hide a self-link.
  if (input.id && *link == *input.id) return fail(std::string(kSelfAsPreviousStudent));
  if (find_live(state.students, *link) == nullptr) {
    return fail(std::string(kPreviousStudentMissing));
  }
  return link;
}

// Step 10: absent keeps the stored interview; a blank session removes it.
std::optional<storage::StudentInterview> interview_of(
    const StudentInput& input, std::optional<storage::StudentInterview> stored) {
  if (!input.interview) return stored;
  std::string_view session = text::trim_white_space(input.interview->session_id);
  if (session.empty()) return std::nullopt;
  // A given interview replaces the stored one whole, traits included; the two trait lists are not
  // merged.
  return storage::StudentInterview{std::string(session), clean_text_list(input.interview->traits)};
}

}  // namespace

Result<std::vector<storage::Student>> student_list_worker(
    const storage::RecordStore& store, const std::optional<StudentQuery>& query) {
  // The lock has to live until the return value is built, because the listed references point into
  // the store's own map.
  auto locked = store.read();
  auto listed = listed_students(locked.state(), query);
  if (!listed) return fail(std::move(listed).error());
  // Each reference converts to a Student here and is copied, so the caller's vector no longer
  // depends on the lock.
  return std::vector<storage::Student>(listed->begin(), listed->end());
}

Result<json::JsonText> student_list_text_worker(const storage::RecordStore& store,
                                                const std::optional<StudentQuery>& query) {
  auto locked = store.read();
  auto listed = listed_students(locked.state(), query);
  if (!listed) return fail(std::move(listed).error());
  // Room for the whole answer at once: a student takes about 300 bytes, more with keywords.
  constexpr std::size_t kBytesPerStudent = 384;
  json::JsonText answer;
  // The 2 is for the brackets: 30 students reserve 30 * 384 + 2 = 11522 bytes. This is only an
  // estimate, and the string still grows if the records are longer.
  answer.text.reserve(listed->size() * kBytesPerStudent + 2);
  answer.text.push_back('[');
  for (const storage::Student& student : *listed) {
    // A size above 1 means a student already follows the opening bracket, so a comma is due. An
    // empty list comes out as "[]".
    if (answer.text.size() > 1) answer.text.push_back(',');
    storage::append_student_text(answer.text, student);
  }
  answer.text.push_back(']');
  return answer;
}

Result<storage::Student> student_get_worker(const storage::RecordStore& store,
                                            std::string_view id) {
  auto found = storage::get_student(store, id);
  if (!found) return fail(std::string(kStudentNotFound));
  return std::move(*found);
}

Result<storage::Student> student_save_worker(storage::RecordStore& store, StudentInput input) {
  std::string name(text::trim_white_space(input.name));
  if (name.empty()) return fail(std::string(kStudentNameMissing));
  std::optional<std::vector<storage::StudentKeyword>> keywords;
  // The optional stays empty when the input has no keywords, which later keeps the stored ones. A
  // list that is given replaces them, even if it is empty.
  if (input.keywords) {
    auto cleaned = clean_student_keywords(*input.keywords);
    if (!cleaned) return fail(std::move(cleaned).error());
    keywords = std::move(*cleaned);
  }
  if (input.school_year == 0 || input.grade == 0 || input.ban == 0 || input.no == 0) {
    return fail(std::string(kStudentNumbersZero));
  }
  const std::string key = student_key(input.school_year, input.grade, input.ban, input.no);

  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  storage::Student record;  // a new student: no former names, keywords, link or interview
  if (input.id) {
    const storage::Student* stored = find_live(state.students, *input.id);
    if (stored == nullptr) return fail(std::string(kStudentNotFound));
    // Starting from a copy keeps what the input may leave out, such as keywords, link and
    // interview. The store's own record stays untouched while the checks below can still fail.
    record = *stored;
  }
  // A student saved with unchanged numbers finds itself as the holder of the key, so only a holder
  // with a different id is a conflict. For a new student any holder is one.
  if (auto holder = storage::student_id_by_key(state.indexes, key);
      holder && (!input.id || *holder != *input.id)) {
    return fail(key_taken_sentence(key));
  }
  auto link = previous_link(state, input, std::move(record.previous_student_id));
  if (!link) return fail(std::move(link).error());
  record.previous_student_id = std::move(*link);
  if (keywords) record.keywords = std::move(*keywords);
  record.interview = interview_of(input, std::move(record.interview));
  // Stored metadata is not carried over: save_student receives only the id, which is an empty
  // string for a new student.
  record.meta = storage::RecordMeta{};
  record.meta.id = input.id.value_or(std::string());
  record.key = key;
  record.school_year = input.school_year;
  record.grade = input.grade;
  record.ban = input.ban;
  record.no = input.no;
  // The record still holds its stored name at this point, so set_student_name can see both the old
  // name and the new one.
  set_student_name(record, std::move(name));
  return storage::save_student(state, std::move(record), input.expected_rev);
}

Result<void> student_delete_worker(storage::RecordStore& store, std::string_view student_id) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Student* stored = find_live(state.students, student_id);
  if (stored == nullptr) return fail(std::string(kRecordNotFound));
  // The deletion time is set on a copy, so a failed write leaves the student live in memory.
  storage::Student record = *stored;
  record.meta.deleted_at = util::now_timestamp(state.context().clock);
  auto saved = storage::save_student(state, std::move(record), std::nullopt);
  if (!saved) return fail(std::move(saved).error());
  return {};
}

}  // namespace mireudam::domain
