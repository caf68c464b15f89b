// The draft rules: the arguments of the draft commands, the summary draft_list answers with, the
// sentences the draft workers refuse with (draft_workers.h), the status a replaced text takes and
// the pruning of a history. Thread rule: pure.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/draft_record.h"
#include "json/json_read.h"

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

// The summary as an ordered object: the metadata, `studentId`, `sectionKey`, `classId` (when
// set), `current`, `status`, `ignoredLintIds` (when set), `versionCount`.
nlohmann::ordered_json draft_summary_json(const DraftSummary& summary);

}  // namespace mireudam::domain
