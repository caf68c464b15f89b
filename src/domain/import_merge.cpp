/*
 * Merges the records of an import archive into the store, type by type. First, archive students
 * and drafts that mean the same thing as a stored one under another id take over the stored id,
 * and references to the students follow. Then `decide` settles each record: it is new, it wins by
 * version, or it loses and may still add something to the stored copy. The per-type functions
 * supply what `decide` cannot know, namely how to persist a record and what one copy passes to the
 * other. Persisting starts only after the ids have been aligned.
 */
#include "domain/import_merge.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "domain/draft_rules.h"
#include "storage/chat_target.h"
#include "storage/record_files.h"
#include "storage/record_indexes.h"
#include "text/utf8.h"
#include "util/timestamp_exact.h"

namespace mireudam::domain {
namespace {

bool is_blank(const std::string& text) { return text::trim_white_space(text).empty(); }

// A keyword without a section counts as "behavior", so it is a duplicate of one that names
// "behavior" outright.
std::string_view section_of(const storage::StudentKeyword& keyword) {
  return keyword.section_key ? std::string_view(*keyword.section_key) : "behavior";
}

}  // namespace

// True only when `a` is strictly newer. Callers pass the archive's copy as `a`, so a full tie
// keeps the stored one.
bool compare_record_versions(const storage::RecordMeta& a, const storage::RecordMeta& b) {
  const auto a_time = util::parse_rfc3339_exact(a.updated_at);
  const auto b_time = util::parse_rfc3339_exact(b.updated_at);
  // Times are compared as instants when both parse: 10:00+09:00 and 01:00Z on the same day are
  // equal, and the revision decides. If either fails to parse, both are compared as text.
  const std::strong_ordering order =
      a_time && b_time ? *a_time <=> *b_time : a.updated_at <=> b.updated_at;
  if (order != 0) return order > 0;
  return a.rev > b.rev;
}

// A strict "comes before" for sorting, oldest first. Ties in time are broken by the timestamp text
// and then by id, so versions with different ids have one fixed order whichever side they came
// from.
bool compare_timestamps(const storage::DraftVersion& a, const storage::DraftVersion& b) {
  const auto a_time = util::parse_rfc3339_exact(a.at);
  const auto b_time = util::parse_rfc3339_exact(b.at);
  // Unparsable times sort before parsable ones. Never comparing text with an instant keeps the
  // order consistent across mixed input, which std::stable_sort requires.
  if (a_time.has_value() != b_time.has_value()) return !a_time.has_value();
  if (a_time && *a_time != *b_time) return *a_time < *b_time;
  if (a.at != b.at) return a.at < b.at;
  return a.id < b.id;
}

// The target keeps its current name; the source's former names and then its current name become
// former names of the target. Returns whether anything was added.
bool merge_former_names(storage::Student& target, const storage::Student& source) {
  std::vector<std::string> candidates = source.former_names;
  candidates.push_back(source.name);
  bool appended = false;
  // The lookup runs against the growing list, so a name repeated within the source is added only
  // once.
  for (std::string& candidate : candidates) {
    if (is_blank(candidate) || candidate == target.name ||
        std::find(target.former_names.begin(), target.former_names.end(), candidate) !=
            target.former_names.end()) {
      continue;
    }
    target.former_names.push_back(std::move(candidate));
    appended = true;
  }
  return appended;
}

bool merge_keywords(storage::Student& target, const storage::Student& source) {
  bool appended = false;
  for (const storage::StudentKeyword& keyword : source.keywords) {
    if (is_blank(keyword.text)) continue;
    // A keyword is known when both text and section match; the same text under another section is
    // added as a separate keyword.
    const bool known = std::any_of(
        target.keywords.begin(), target.keywords.end(), [&](const storage::StudentKeyword& held) {
          return held.text == keyword.text && section_of(held) == section_of(keyword);
        });
    if (known) continue;
    target.keywords.push_back(keyword);
    appended = true;
  }
  return appended;
}

std::vector<storage::DraftVersion> merge_draft_versions(
    const std::vector<storage::DraftVersion>& stored,
    const std::vector<storage::DraftVersion>& archive) {
  // The last version of each side is noted before sorting, because sorting may move it away from
  // the end. Both ids go to the pruning step as protected.
  std::vector<std::string> protected_ids;
  if (!stored.empty()) protected_ids.push_back(stored.back().id);
  if (!archive.empty()) protected_ids.push_back(archive.back().id);
  std::vector<storage::DraftVersion> merged;
  std::unordered_set<std::string> taken;
  for (const auto* side : {&stored, &archive}) {
    for (const storage::DraftVersion& version : *side) {
      // `stored` is walked first, so when both sides hold a version with the same id the stored
      // copy is the one kept.
      if (taken.insert(version.id).second) merged.push_back(version);
    }
  }
  std::stable_sort(merged.begin(), merged.end(), compare_timestamps);
  prune_draft_versions(merged, protected_ids);
  return merged;
}

namespace {

bool is_live(const storage::RecordMeta& meta) { return !meta.deleted_at.has_value(); }

// The common decision for one archive record `archive` against the stored map: written when new
// or newer (after `carry` moves what the stored copy still gives), else the stored copy with
// `add`'s additions when it made any.
template <class Record, class Map, class Persist, class Carry, class Add>
Result<void> decide(Record archive, const Map& stored_map, ImportCounts& counts,
                    const Persist& persist, const Carry& carry, const Add& add) {
  // The archive record is taken by value because `carry` may change it before it is written. The
  // stored entry is found by id alone, so ids must have been aligned beforehand.
  const auto stored = stored_map.find(archive.meta.id);
  if (stored == stored_map.end()) {
    // A record that arrives already deleted is still persisted, but counts as unchanged because
    // the user gains nothing visible.
    const bool live = is_live(archive.meta);
    if (auto written = persist(archive); !written) return written;
    ++(live ? counts.added : counts.unchanged);
    return {};
  }
  if (compare_record_versions(archive.meta, stored->second.meta)) {
    // Both flags are read before persisting, which may overwrite the stored entry that `stored`
    // points to.
    const bool was_live = is_live(stored->second.meta);
    const bool now_live = is_live(archive.meta);
    carry(archive, stored->second);
    if (auto written = persist(archive); !written) return written;
    // A live winner counts as updated even if it revives a deleted record; a deleted winner counts
    // as deleted only if the stored copy was live.
    ++(now_live ? counts.updated : (was_live ? counts.deleted : counts.unchanged));
    return {};
  }
  // The stored copy won, so its updated_at and rev are left alone here; only the content that
  // `add` finds missing is put in.
  Record kept = stored->second;
  if (!add(kept, archive)) {
    ++counts.unchanged;
    return {};
  }
  if (auto written = persist(kept); !written) return written;
  ++counts.updated;
  return {};
}

// For types whose losing copy has nothing to add: returning false makes `decide` count the record
// as unchanged without writing it.
const auto kNothing = [](auto&, const auto&) { return false; };

using IdTable = std::unordered_map<std::string, std::string>;

// Step 1: archive students new to the store take the id of the live stored student of their key.
IdTable match_students_by_key(const storage::RecordStoreState& state,
                              std::vector<storage::Student>& students) {
  // If the stored student's id also occurs in the archive, taking it over would leave two archive
  // records with one id, so such a match is refused below.
  std::unordered_set<std::string> in_archive;
  for (const auto& student : students) in_archive.insert(student.meta.id);
  IdTable table;
  std::unordered_set<std::string> taken;
  for (auto& student : students) {
    if (state.students.contains(student.meta.id)) continue;
    const auto stored = storage::student_id_by_key(state.indexes, student.key);
    // `taken` lets only the first archive student with a given key have the stored id; a second
    // one keeps its own.
    if (!stored || in_archive.contains(*stored) || taken.contains(*stored)) continue;
    taken.insert(*stored);
    // The old id has to go into the table before the next line overwrites it.
    table.emplace(student.meta.id, *stored);
    student.meta.id = *stored;
  }
  return table;
}

void rewrite(std::string& id, const IdTable& table) {
  if (auto found = table.find(id); found != table.end()) id = found->second;
}

// Step 2: the archive's own references follow the matched students.
void rewrite_student_references(storage::ArchiveContents& archive, const IdTable& table) {
  if (table.empty()) return;
  for (auto& record : archive.classes) {
    std::vector<std::string> members;
    for (std::string id : record.member_ids) {
      rewrite(id, table);
      // After rewriting, two entries may name the same student: with a mapped to s, the members
      // [a, s] become [s].
      if (std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
    }
    record.member_ids = std::move(members);
    decltype(record.levels) levels;
    // In ascending order of the original keys, so the later-sorting one wins a collision.
    for (const auto& [original, level] : record.levels) {
      // Map keys cannot be changed in place, so a new map is built from copies.
      std::string id = original;
      rewrite(id, table);
      levels.insert_or_assign(std::move(id), level);
    }
    record.levels = std::move(levels);
  }
  for (auto& note : archive.notes) rewrite(note.student_id, table);
  for (auto& draft : archive.drafts) rewrite(draft.student_id, table);
  for (auto& conversation : archive.conversations) {
    if (conversation.student_id) rewrite(*conversation.student_id, table);
  }
}

// Step 3: archive drafts new to the store take the id of the live stored draft of their key.
void match_drafts_by_key(const storage::RecordStoreState& state,
                         std::vector<storage::Draft>& drafts) {
  // The same rules as for students, against a clash of ids within the archive. The key is taken
  // from the draft after step 2 has put the stored student ids into it.
  std::unordered_set<std::string> in_archive;
  for (const auto& draft : drafts) in_archive.insert(draft.meta.id);
  std::unordered_set<std::string> taken;
  for (auto& draft : drafts) {
    if (state.drafts.contains(draft.meta.id)) continue;
    const auto stored = storage::draft_id_by_key(state.indexes, storage::draft_key(draft));
    if (!stored || in_archive.contains(*stored) || taken.contains(*stored)) continue;
    taken.insert(*stored);
    draft.meta.id = *stored;
  }
}

Result<void> merge_students(storage::RecordStoreState& state,
                            const std::vector<storage::Student>& students, ImportCounts& counts) {
  for (const auto& student : students) {
    auto done = decide(
        student, state.students, counts,
        [&](const storage::Student& record) { return storage::persist_student_record(state, record); },
        [](storage::Student& winner, const storage::Student& loser) {
          // The results are not needed here, since the winning archive copy is written in any
          // case.
          merge_former_names(winner, loser);
          merge_keywords(winner, loser);
        },
        [](storage::Student& kept, const storage::Student& loser) {
          // Both merges run before the results are joined; writing them directly around || would
          // skip the keywords whenever a name was added.
          const bool names = merge_former_names(kept, loser);
          const bool keywords = merge_keywords(kept, loser);
          return names || keywords;
        });
    if (!done) return done;
  }
  return {};
}

Result<void> merge_classes(storage::RecordStoreState& state,
                           const std::vector<storage::Class>& classes, ImportCounts& counts) {
  for (const auto& record : classes) {
    auto done = decide(
        record, state.classes, counts,
        [&](const storage::Class& value) { return storage::persist_class_record(state, value); },
        [](storage::Class&, const storage::Class&) {}, kNothing);
    if (!done) return done;
  }
  return {};
}

Result<void> merge_notes(storage::RecordStoreState& state, const std::vector<storage::Note>& notes,
                         ImportCounts& counts) {
  for (const auto& note : notes) {
    auto done = decide(
        note, state.notes, counts,
        [&](const storage::Note& value) { return storage::persist_note_record(state, value); },
        [](storage::Note& winner, const storage::Note& loser) {
          // A newer note without an interview takes over the stored one. Both must be live, so a
          // deleted note neither receives nor passes on content.
          if (is_live(winner.meta) && is_live(loser.meta) && !winner.fields.interview) {
            winner.fields.interview = loser.fields.interview;
          }
        },
        [](storage::Note& kept, const storage::Note& loser) {
          // The reverse case: the stored note wins, and takes the archive's interview only when it
          // has none itself. An existing interview is not overwritten.
          if (!is_live(kept.meta) || !is_live(loser.meta) || kept.fields.interview ||
              !loser.fields.interview) {
            return false;
          }
          kept.fields.interview = loser.fields.interview;
          return true;
        });
    if (!done) return done;
  }
  return {};
}

Result<void> merge_drafts(storage::RecordStoreState& state,
                          const std::vector<storage::Draft>& drafts, ImportCounts& counts) {
  for (const auto& draft : drafts) {
    auto done = decide(
        draft, state.drafts, counts,
        [&](const storage::Draft& value) { return storage::persist_draft_record(state, value); },
        [](storage::Draft& winner, const storage::Draft& loser) {
          if (is_live(winner.meta) && is_live(loser.meta)) {
            // The loser is the stored copy here, so it goes first, matching the parameter order of
            // merge_draft_versions. Only the version list is merged; the winner's current text
            // stays.
            winner.versions = merge_draft_versions(loser.versions, winner.versions);
          }
        },
        [](storage::Draft& kept, const storage::Draft& loser) {
          if (!is_live(kept.meta) || !is_live(loser.meta)) return false;
          auto merged = merge_draft_versions(kept.versions, loser.versions);
          // Comparing after sorting and pruning avoids a write, and a false "updated", when the
          // archive brought nothing that survives.
          if (merged == kept.versions) return false;
          kept.versions = std::move(merged);
          return true;
        });
    if (!done) return done;
  }
  return {};
}

}  // namespace

// Conversations are taken whole: the newer copy replaces the other, and messages of the two are
// not combined.
Result<void> write_imported_chats(storage::RecordStoreState& state,
                                  const std::vector<storage::Conversation>& conversations,
                                  ImportCounts& counts) {
  for (const auto& conversation : conversations) {
    auto done = decide(
        conversation, state.conversations, counts,
        [&](const storage::Conversation& value) { return storage::persist_chat_record(state, value); },
        [](storage::Conversation&, const storage::Conversation&) {}, kNothing);
    if (!done) return done;
  }
  return {};
}

// Changes `archive` in place, so the caller must not expect its original ids afterwards. There is
// no rollback: when a step fails, records persisted earlier stay, and `counts` reflects them.
Result<void> merge_imported_records(storage::RecordStoreState& state,
                                    storage::ArchiveContents& archive, ImportCounts& counts) {
  // The order is fixed: matching students yields the table, rewriting uses it, and drafts are
  // matched only once they carry the rewritten ids.
  const IdTable table = match_students_by_key(state, archive.students);
  rewrite_student_references(archive, table);
  match_drafts_by_key(state, archive.drafts);
  if (auto done = merge_students(state, archive.students, counts); !done) return done;
  if (auto done = merge_classes(state, archive.classes, counts); !done) return done;
  if (auto done = merge_notes(state, archive.notes, counts); !done) return done;
  if (auto done = merge_drafts(state, archive.drafts, counts); !done) return done;
  return write_imported_chats(state, archive.conversations, counts);
}

}  // namespace mireudam::domain
