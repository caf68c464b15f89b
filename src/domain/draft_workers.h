// The draft workers: fetching the live draft of a key, listing drafts as summaries, saving a new
// current text (creating the draft on the first save of its key, keeping the text as a version
// when asked) and making an earlier version current again. The workers are what the draft
// commands run; the chat drafting, the agent's tools and the trial seed call draft_save_with_extras
// with their extra version fields and get_draft_by_key directly, and the finalize gate reuses
// the lookups that take the caller's lock.
//
// Each worker takes the store and locks it itself: lookups and the list hold the read lock while
// they copy; the save and the restore hold the write lock from the first check until the file is
// written and memory updated. A failed change writes nothing. Nothing here emits an event.
// Thread rule: thread-safe (through the store's lock).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "domain/draft_rules.h"
#include "storage/records/draft_record.h"
#include "storage/section_catalog.h"
#include "storage/record_store.h"
#include "util/result.h"

namespace mireudam::domain {

// For code that holds the store's lock (either mode): the first section of the catalog year
// whose key is exactly `section_key`, and the live draft of exactly this key; null when there is
// none. Valid while the lock is held and nothing changes.
const storage::SectionDef* find_section_def(const storage::RecordStoreState& state,
                                            std::string_view section_key);
const storage::Draft* find_draft_by_key(const storage::RecordStoreState& state,
                                        const storage::DraftKey& key);

// The key a draft of `section_key` for the student takes: no class for an unknown section or one
// written once per student; for a section written per class, the student's first live class of
// the section's kind, else the first homeroom, else the first class, else none (in the order
// classes_of_student gives). Takes the read lock for each lookup.
storage::DraftKey draft_key_for_section(const storage::RecordStoreRead& store,
                                        std::string_view student_id, std::string_view section_key);

// A copy of the live draft of the key, or none. Takes the read lock; never fails.
std::optional<storage::Draft> get_draft_by_key(const storage::RecordStore& store,
                                               const storage::DraftKey& key);

// The live drafts of the query as summaries, sorted stably by student id, section key and class
// id (absent first), byte for byte; ties keep id order. With a class id: the drafts of exactly
// that class id plus the class-less drafts of the members of the class when it is live.
std::vector<DraftSummary> draft_list_worker(const storage::RecordStore& store,
                                            const DraftQuery& query);

// Replaces the current text of the key's live draft, or creates the draft. Fails, first failure
// only, with the student-not-found sentence, unknown_section_sentence,
// per_class_section_sentence, kFinalOnlyAtConfirmation, the revision sentence (a stored draft of
// another `rev` than `expected_rev`) or the store's write failure. Returns the draft as saved.
// The new version carries `extras`; draft_save_worker gives it none.
Result<storage::Draft> draft_save_with_extras(storage::RecordStore& store, DraftSaveInput input,
                                              DraftVersionExtras extras);
Result<storage::Draft> draft_save_worker(storage::RecordStore& store, DraftSaveInput input);

// Makes the version current again and appends a copy of it under a new id and time. No revision
// check. Fails with the record-not-found sentence (no live draft of that id), kVersionNotFound
// or the store's write failure.
Result<storage::Draft> draft_restore_worker(storage::RecordStore& store,
                                            const RestoreVersionInput& input);

}  // namespace mireudam::domain
