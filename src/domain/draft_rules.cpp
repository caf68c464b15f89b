/*
 * Holds the parts of the draft commands that need no store: reading their arguments, wording
 * refusals, deriving a status, shortening a history and writing a list entry. The functions work
 * only on what they are passed, so the caller does the locking, lookup and saving around them.
 */
#include "domain/draft_rules.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "domain/draft_history.h"
#include "storage/record_files.h"
#include "text/utf8.h"

namespace mireudam::domain {

using storage::DraftStatus;
using storage::DraftVersion;

// The header's extern declarations give these constants external linkage; a namespace-scope const
// without them would be local to this source and the other users would fail to link.
const std::string_view kFinalOnlyAtConfirmation = "확정은 「확정」 확인 창에서만 할 수 있습니다.";
const std::string_view kVersionNotFound = "해당 버전을 찾을 수 없습니다.";

const json::StructReader<DraftQuery>& describe(std::type_identity<DraftQuery>) {
  static const auto reader = json::StructReader<DraftQuery>("DraftQuery")
                                 .optional("studentId", &DraftQuery::student_id)
                                 .optional("classId", &DraftQuery::class_id);
  return reader;
}

// The optional members stay empty when not sent, which lets a caller tell "not given" from a given
// value: a missing ignoredLintIds differs from an empty list. A new field of the struct is read
// only once it is added to this chain.
const json::StructReader<DraftSaveInput>& describe(std::type_identity<DraftSaveInput>) {
  static const auto reader = json::StructReader<DraftSaveInput>("DraftSaveInput")
                                 .required("studentId", &DraftSaveInput::student_id)
                                 .required("sectionKey", &DraftSaveInput::section_key)
                                 .optional("classId", &DraftSaveInput::class_id)
                                 .required("text", &DraftSaveInput::text)
                                 .required("source", &DraftSaveInput::source)
                                 .optional("aiRequestId", &DraftSaveInput::ai_request_id)
                                 .optional("status", &DraftSaveInput::status)
                                 .required("snapshot", &DraftSaveInput::snapshot)
                                 .optional("expectedRev", &DraftSaveInput::expected_rev)
                                 .optional("ignoredLintIds", &DraftSaveInput::ignored_lint_ids)
                                 .optional("sentences", &DraftSaveInput::sentences)
                                 .optional("skeleton", &DraftSaveInput::skeleton);
  return reader;
}

const json::StructReader<RestoreVersionInput>& describe(std::type_identity<RestoreVersionInput>) {
  static const auto reader = json::StructReader<RestoreVersionInput>("RestoreVersionInput")
                                 .required("draftId", &RestoreVersionInput::draft_id)
                                 .required("versionId", &RestoreVersionInput::version_id);
  return reader;
}

std::string unknown_section_sentence(std::string_view section_key) {
  return fmt::format("알 수 없는 학교생활기록부 항목입니다: {}", section_key);
}

std::string per_class_section_sentence(std::string_view label) {
  return fmt::format(
      "「{}」은(는) 반마다 따로 쓰는 항목입니다. 반(동아리)을 고른 화면에서 다시 저장하세요.",
      label);
}

namespace {

// Trimming serves the test only; the text itself is left as it was.
bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

}  // namespace

// The order of the tests matters. Blank text comes first, so clearing even a done draft gives
// empty. A done draft then keeps its status whatever the new text says, while a final one must
// match exactly: "abc" saved over "abc" stays final, but "abc " becomes writing. Here `status` is
// the draft's status before the replacement.
DraftStatus derive_draft_status(std::string_view new_text, DraftStatus status,
                                std::string_view current_text) {
  if (is_blank(new_text)) return DraftStatus::kEmpty;
  if (status == DraftStatus::kDone) return DraftStatus::kDone;
  if (status == DraftStatus::kFinal && new_text == current_text) return DraftStatus::kFinal;
  return DraftStatus::kWriting;
}

// Shortens the list in place, so positions and references into it taken before the call may no
// longer hold; look versions up again by id.
void prune_draft_versions(std::vector<DraftVersion>& versions,
                          std::span<const std::string> protected_ids) {
  prune_versions(versions, protected_ids);
}

// The ordered object keeps keys in the order they are assigned, so moving a line below changes the
// written JSON. The metadata goes in first, and optional members without a value leave no key.
nlohmann::ordered_json draft_summary_json(const DraftSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  storage::write_record_meta(out, summary.meta);
  out["studentId"] = summary.student_id;
  out["sectionKey"] = summary.section_key;
  if (summary.class_id) out["classId"] = *summary.class_id;
  out["current"] = summary.current;
  storage::write_draft_status(out, summary.status);
  if (summary.ignored_lint_ids) out["ignoredLintIds"] = *summary.ignored_lint_ids;
  out["versionCount"] = summary.version_count;
  return out;
}

}  // namespace mireudam::domain
