// The draft rules: fetching the live draft of a key, listing drafts as summaries, saving a new
// current text (creating the draft on the first save of its key, keeping the text as a version
// when asked) and making an earlier version current again. The workers are what the draft
// commands run; the chat drafting, the agent's tools and the trial seed call draft_save_with_extras
// with their extra version fields and get_draft_by_key directly, and the finalize gate reuses
// the lookups and sentences that take the caller's lock.
//
// Each worker takes the store and locks it itself: lookups and the list hold the read lock while
// they copy; the save and the restore hold the write lock from the first check until the file is
// written and memory updated. A failed change writes nothing. Nothing here emits an event.
// Thread rule: thread-safe (through the store's lock); derive_draft_status and
// prune_draft_versions are pure.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/draft_record.h"
#include "storage/section_catalog.h"
#include "storage/record_store.h"
#include "json/json_read.h"
#include "util/result.h"

namespace mireudam::domain {

// Argument `query` of draft_list; null or absent is not given. Other keys are not read.
struct DraftQuery {
  std::optional<std::string> student_id;
  std::optional<std::string> class_id;
};

// Argument `input` of draft_save.
struct DraftSaveInput {
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;  // part of the key exactly as sent
  std::string text;                     // stored as sent, never trimmed
  storage::DraftVersionSource source = storage::DraftVersionSource::kManual;
  std::optional<std::string> ai_request_id;
  std::optional<storage::DraftStatus> status;  // none: derived from the text
  bool snapshot = false;                       // true: the text is also kept as a version
  std::optional<std::uint64_t> expected_rev;   // checked only against a stored draft
  std::optional<std::vector<std::string>> ignored_lint_ids;  // given: replaces the stored list
  std::optional<std::vector<storage::DraftSentence>> sentences;
  std::optional<std::string> skeleton;
};

// The further version fields that only the program's own callers fill; used only when the save
// keeps a version. draft_save passes none of them.
struct DraftVersionExtras {
  std::optional<std::string> thread;                  // kept trimmed; blank: none
  std::optional<std::string> short_reason;            // member `short`; kept trimmed; blank: none
  std::optional<std::vector<storage::DraftAsk>> ask;  // empty: none
  std::optional<std::string> mode;                    // kept trimmed; blank: none
  std::optional<std::uint32_t> target;                // 0: none
};

// Argument `input` of draft_restore_version.
struct RestoreVersionInput {
  std::string draft_id;
  std::string version_id;
};

// One entry of draft_list: a draft without its history, with the number of its versions.
struct DraftSummary {
  storage::RecordMeta meta;
  std::string student_id;
  std::string section_key;
  std::optional<std::string> class_id;
  std::string current;
  storage::DraftStatus status = storage::DraftStatus::kEmpty;
  std::optional<std::vector<std::string>> ignored_lint_ids;
  std::uint32_t version_count = 0;  // held to 4294967295

  bool operator==(const DraftSummary&) const = default;
};

const json::StructReader<DraftQuery>& describe(std::type_identity<DraftQuery>);
const json::StructReader<DraftSaveInput>& describe(std::type_identity<DraftSaveInput>);
const json::StructReader<RestoreVersionInput>& describe(std::type_identity<RestoreVersionInput>);

// "확정은 「확정」 확인 창에서만 할 수 있습니다."
extern const std::string_view kFinalOnlyAtConfirmation;
// "해당 버전을 찾을 수 없습니다."
extern const std::string_view kVersionNotFound;
// "알 수 없는 학교생활기록부 항목입니다: {key}", the key as the caller sent it.
std::string unknown_section_sentence(std::string_view section_key);
// "「{label}」은(는) 반마다 따로 쓰는 항목입니다. 반(동아리)을 고른 화면에서 다시 저장하세요."
std::string per_class_section_sentence(std::string_view label);

// The status a draft takes when its current text is replaced without an explicit status: blank
// text: empty; a done draft stays done; a final draft stays final only when the text is its
// current text byte for byte; otherwise writing.
storage::DraftStatus derive_draft_status(std::string_view new_text, storage::DraftStatus status,
                                         std::string_view current_text);

// Shortens a history to at most 50 versions by the repeat-first rule; protected ids never go.
void prune_draft_versions(std::vector<storage::DraftVersion>& versions,
                          std::span<const std::string> protected_ids);

// For code that holds the store's lock (either mode): the first section of the catalog year
// whose key is exactly `section_key`, and the live draft of exactly this key; null when there is
// none. Valid while the lock is held and nothing changes.
const storage::SectionDef* find_section_def(const storage::RecordStoreState& state,
                                            std::string_view section_key);
const storage::Draft* find_draft_by_key(const storage::RecordStoreState& state,
                                        const storage::DraftKey& key);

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

// The summary as an ordered object: the metadata, `studentId`, `sectionKey`, `classId` (when
// set), `current`, `status`, `ignoredLintIds` (when set), `versionCount`.
nlohmann::ordered_json draft_summary_json(const DraftSummary& summary);

}  // namespace mireudam::domain
