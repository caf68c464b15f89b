// The notes and drafts of the trial seed: 104 observation notes and 40 drafts made from the
// sentence pools (trial/seed_sentences.h) by fixed rules, each saved through the note and draft
// workers as the page's commands save them. One thread: the seed's.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/draft_record.h"
#include "storage/records/note_record.h"
#include "util/result.h"

namespace mireudam::storage {
class RecordStore;
}

namespace mireudam::trial {

struct TrialSeed;

// What the later steps of the seed link to: the newest version of homeroom student 1's career
// draft and of the behaviour drafts of students 1, 2 and 3.
struct SeedDraftLinks {
  struct Link {
    std::string student_id;
    std::string version_id;
  };
  std::string career_version_id;
  std::vector<Link> behaviour_drafts;
};

// A new note with one section key; without an activity it is the memo "메모" tagged ["메모"],
// with one it is tagged ["관찰"]. Fails with the note worker's sentence.
Result<storage::Note> seed_note(storage::RecordStore& store, std::string_view student_id,
                                const std::optional<std::string>& class_id, std::string_view date,
                                std::string_view domain, std::string_view section_key,
                                std::string_view evidence,
                                std::optional<std::string_view> activity = std::nullopt);

struct SeedVersion {
  std::string text;
  storage::DraftVersionSource source = storage::DraftVersionSource::kManual;
};

// One draft saved as its versions, oldest first, each kept as a version (the status on the last
// only), under the key draft_key_for_section gives. Returns the newest version's id, or the
// draft worker's sentence.
Result<std::string> seed_draft_versions(storage::RecordStore& store, std::string_view student_id,
                                        std::string_view section_key,
                                        std::span<const SeedVersion> versions,
                                        storage::DraftStatus status);

// The 104 notes, in their order.
Result<void> seed_notes(storage::RecordStore& store, const TrialSeed& seed);
// The 40 drafts, in their order.
Result<SeedDraftLinks> seed_drafts(storage::RecordStore& store, const TrialSeed& seed);

// The drafts as a table, for the seed and for whoever checks it: the student (a homeroom number,
// or an other row), the section, the versions' texts and sources, the status.
struct SeedDraft {
  bool homeroom = true;
  std::size_t number = 0;
  std::string section_key;
  std::vector<SeedVersion> versions;
  storage::DraftStatus status = storage::DraftStatus::kDone;
};
std::vector<SeedDraft> seed_draft_table();

}  // namespace mireudam::trial
