/*
 * Turns note input into stored observation notes, and lists or soft-deletes the stored ones. A
 * save checks the date, takes the write lock, looks up the records it refers to, fills in omitted
 * privacy flags from the stored note, rebuilds the note with note_from_input and hands it to
 * storage::save_note. A delete ends in the same save call with a deletion time set. Listing
 * gathers copies from the note map or the student index, then sorts them. Each worker keeps one
 * lock throughout, so what it looked up cannot change before it is used.
 */
#include "domain/note_rules.h"

#include <algorithm>
#include <utility>

#include "domain/live_records.h"
#include "domain/record_sentences.h"
#include "domain/text_lists.h"
#include "storage/record_files.h"
#include "storage/record_indexes.h"
#include "storage/section_keys.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::domain {

const std::string_view kNoteDateInvalid = "날짜는 YYYY-MM-DD 형식이어야 합니다.";

const json::StructReader<NoteQuery>& describe(std::type_identity<NoteQuery>) {
  static const auto reader = json::StructReader<NoteQuery>("NoteQuery")
                                 .optional("studentId", &NoteQuery::student_id)
                                 .optional("classId", &NoteQuery::class_id);
  return reader;
}

// The further note members are merged into this reader, so they sit beside "date" and "tags" in
// the same JSON object rather than under a key of their own.
const json::StructReader<NoteInput>& describe(std::type_identity<NoteInput>) {
  static const auto reader =
      json::StructReader<NoteInput>("NoteInput")
          .optional("id", &NoteInput::id)
          .required("studentId", &NoteInput::student_id)
          .optional("classId", &NoteInput::class_id)
          .required("date", &NoteInput::date)
          .required("domain", &NoteInput::domain)
          .required("activity", &NoteInput::activity)
          .required("evidence", &NoteInput::evidence)
          .required("tags", &NoteInput::tags)
          .optional("expectedRev", &NoteInput::expected_rev)
          .merged(&NoteInput::fields, describe(std::type_identity<storage::NoteFields>{}));
  return reader;
}

namespace {

// True for an empty text as well; is_note_date passes slices of fixed length, so that case does
// not arise there.
bool is_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs digits only and does not check for overflow; the longest input is a four-digit year.
// "2024" builds up as 2, 20, 202, 2024.
int number_of(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The month must be 1 to 12, as it indexes the table. 2024 and 2000 are leap years; 1900 is not,
// being divisible by 100 but not by 400.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A list with nothing left after cleaning becomes absent, so an empty list is not stored.
std::optional<std::vector<std::string>> cleaned_unless_empty(
    const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return std::nullopt;
  std::vector<std::string> cleaned = clean_text_list(*texts);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// One blank side is allowed: a change with only `after` is kept, and only two blank sides make it
// absent.
std::optional<storage::NoteChange> change_of(const std::optional<storage::NoteChange>& given) {
  if (!given) return std::nullopt;
  storage::NoteChange change{std::string(text::trim_white_space(given->before)),
                             std::string(text::trim_white_space(given->after))};
  if (change.before.empty() && change.after.empty()) return std::nullopt;
  return change;
}

// Both ids are needed, unlike the two sides of a change: a link with either one blank is dropped
// whole. The answer index is copied unchecked.
std::optional<storage::InterviewRef> interview_of(
    const std::optional<storage::InterviewRef>& given) {
  if (!given) return std::nullopt;
  storage::InterviewRef link{std::string(text::trim_white_space(given->question_id)),
                             std::string(text::trim_white_space(given->session_id)),
                             given->answer_index};
  if (link.question_id.empty() || link.session_id.empty()) return std::nullopt;
  return link;
}

// The further members as a save stores them: defaults ("none", "observed", false) are kept out,
// texts trimmed, lists cleaned. Section keys are set by the caller.
storage::NoteFields fields_of(const storage::NoteFields& given) {
  using storage::NoteSensitivity;
  using storage::NoteVerification;
  // Starts empty and takes over members one by one, so a member added to NoteFields is lost on
  // save until it gets a line here.
  storage::NoteFields kept;
  kept.trait_tags = cleaned_unless_empty(given.trait_tags);
  kept.competency_tags = cleaned_unless_empty(given.competency_tags);
  kept.polarity = given.polarity;
  if (given.sensitive && *given.sensitive != NoteSensitivity::kNone)
    kept.sensitive = given.sensitive;
  // Comparing the optional with true is false both for an absent flag and for a stored false, so
  // neither is written.
  if (given.ai_excluded == true) kept.ai_excluded = true;
  if (given.verified == NoteVerification::kReported) kept.verified = given.verified;
  kept.quote = trimmed_unless_blank(given.quote);
  kept.artifact = trimmed_unless_blank(given.artifact);
  kept.role = trimmed_unless_blank(given.role);
  kept.change = change_of(given.change);
  kept.source_type = given.source_type;
  kept.interview = interview_of(given.interview);
  return kept;
}

// The note to save, from the input alone; its metadata is left for the save to fill.
storage::Note note_from_input(NoteInput input) {
  storage::Note note;
  // A new note goes on with an empty id. An id that names no live note does not get this far,
  // because note_save_worker has already refused it.
  note.meta.id = input.id.value_or(std::string());
  note.student_id = std::move(input.student_id);
  note.class_id = trimmed_unless_blank(input.class_id);
  note.date = std::move(input.date);
  // The area word is trimmed because the section key is derived from it below; activity and
  // evidence are kept exactly as written.
  note.domain = std::string(text::trim_white_space(input.domain));
  note.activity = std::move(input.activity);
  note.evidence = std::move(input.evidence);
  note.tags = clean_text_list(input.tags);
  note.fields = fields_of(input.fields);
  // A given list wins even when cleaning leaves it empty, so sending [] stores no keys and also
  // prevents the derivation.
  if (input.fields.section_keys) {
    note.fields.section_keys = clean_text_list(*input.fields.section_keys);
  } else {
    // The view points into note.class_id, which must stay unchanged until the call returns. A
    // blank class id was made absent above and so gives no subject.
    std::optional<std::string_view> subject;
    if (note.class_id) subject = *note.class_id;
    note.fields.section_keys = storage::section_key_from_word(note.domain, subject);
  }
  return note;
}

// Plain string comparison orders the dates correctly because they have a fixed width: "2024-05-02"
// comes before "2024-05-01". Equal notes compare false both ways, as the sort requires.
bool listed_before(const storage::Note& a, const storage::Note& b) {
  if (a.date != b.date) return a.date > b.date;
  return a.meta.created_at > b.meta.created_at;
}

// Appends to `out`, so a class listing can call it once per member. Ids whose note is not live are
// skipped.
void add_live_notes(const storage::RecordStoreState& state, const storage::IdSet& ids,
                    std::vector<storage::Note>& out) {
  for (const std::string& id : ids) {
    if (const storage::Note* note = find_live(state.notes, id)) out.push_back(*note);
  }
}

}  // namespace

bool is_note_date(std::string_view text) {
  // The length test comes first because the indexing and the slices below rely on exactly ten
  // bytes.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const std::string_view year = text.substr(0, 4);
  const std::string_view month = text.substr(5, 2);
  const std::string_view day = text.substr(8, 2);
  if (!is_digits(year) || !is_digits(month) || !is_digits(day)) return false;
  const int m = number_of(month);
  const int d = number_of(day);
  // The month range is tested before days_in_month uses it as an index. For 2023-02-29 the month
  // has 28 days, so day 29 fails.
  return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(number_of(year), m);
}

std::vector<storage::Note> note_list_worker(const storage::RecordStore& store,
                                            const NoteQuery& query) {
  auto locked = store.read();
  const storage::RecordStoreState& state = locked.state();
  std::vector<storage::Note> notes;
  if (query.student_id) {
    add_live_notes(state, storage::ids_in(state.indexes.notes_by_student, *query.student_id),
                   notes);
  } else if (query.class_id) {
    const storage::Class* group = find_live(state.classes, *query.class_id);
    if (group == nullptr) return notes;
    // A student listed twice in the class would otherwise have every note returned twice.
    for (const std::string& member : drop_repeated(group->member_ids)) {
      add_live_notes(state, storage::ids_in(state.indexes.notes_by_student, member), notes);
    }
  } else {
    for (const auto& [id, note] : state.notes) {
      if (note.meta.live()) notes.push_back(note);
    }
  }
  // Notes with the same date and creation time keep the order in which they were gathered.
  std::stable_sort(notes.begin(), notes.end(), listed_before);
  return notes;
}

Result<storage::Note> note_save_worker(storage::RecordStore& store, NoteInput input) {
  if (!is_note_date(input.date)) return fail(std::string(kNoteDateInvalid));
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  // Checked for edits too, so a note of a deleted student cannot be saved again.
  if (find_live(state.students, input.student_id) == nullptr) {
    return fail(std::string(kStudentNotFound));
  }
  if (input.id && find_live(state.notes, *input.id) == nullptr) {
    return fail(std::string(kRecordNotFound));
  }
  if (input.id) {
    // An edit that leaves out a privacy flag keeps the stored one: a withheld note never
    // reaches an AI by omission.
    const storage::NoteFields& stored = find_live(state.notes, *input.id)->fields;
    // Only an absent flag is filled in. An explicit false passes through and fields_of then drops
    // it, which is how a caller clears the flag; "none" does the same for `sensitive`.
    if (!input.fields.ai_excluded) input.fields.ai_excluded = stored.ai_excluded;
    if (!input.fields.sensitive) input.fields.sensitive = stored.sensitive;
  }
  // Copied out first because the next call moves `input` away, and C++ does not fix the order in
  // which arguments are evaluated.
  const std::optional<std::uint64_t> expected_rev = input.expected_rev;
  return storage::save_note(state, note_from_input(std::move(input)), expected_rev);
}

Result<void> note_delete_worker(storage::RecordStore& store, std::string_view note_id) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Note* stored = find_live(state.notes, note_id);
  if (stored == nullptr) return fail(std::string(kRecordNotFound));
  // The change is made on a copy, so the stored note stays as it was if the save fails.
  storage::Note note = *stored;
  note.meta.deleted_at = util::now_timestamp(state.context().clock);
  auto saved = storage::save_note(state, std::move(note), std::nullopt);
  if (!saved) return fail(std::move(saved).error());
  return {};
}

}  // namespace mireudam::domain
