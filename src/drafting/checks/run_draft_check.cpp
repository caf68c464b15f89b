/*
 * Runs the local draft check for one student and section straight from the record store.
 * run_draft_check looks up both records, resolves the evidence and keywords, gathers the
 * classmates' texts and section settings, and passes everything to check_draft through the context
 * that draft_check_context assembles.
 */
#include "drafting/checks/run_draft_check.h"

#include <utility>

#include "drafting/note_evidence.h"
#include "drafting/request_builders.h"

namespace mireudam::ai::checks {

// Leaves own_names, peer_forms, own_forms and peer_counts empty, so check_draft builds the compare
// forms and counts itself; the caller adds the names.
CheckContext draft_check_context(const pipeline::StageCheckContext& stage,
                                 std::vector<EvidenceNote> evidence,
                                 std::vector<std::string> keywords, CheckMode mode,
                                 std::string source_text) {
  CheckContext context;
  context.rules = stage.check_rules;
  context.evidence = std::move(evidence);
  context.keywords = std::move(keywords);
  for (const pipeline::ClassmateText& classmate : stage.classmates) {
    // Filled by position in PeerText's field order; sentences and tokens have the same type, so
    // swapping them would still compile.
    context.peers.push_back(
        {classmate.no, classmate.sentences, classmate.current_sentences, classmate.tokens});
  }
  context.source_text = std::move(source_text);
  context.section_key = stage.section_key;
  context.lint_rules = stage.lint_rules;
  context.lint_context = {stage.school_names, stage.terms, stage.subject};
  context.limit_bytes = stage.limit_bytes;
  context.mode = mode;
  return context;
}

Result<CheckResult, AiError> run_draft_check(const storage::RecordStoreRead& records,
                                             const pipeline::CheckInput& input) {
  const std::optional<storage::Student> student = records.get_student(input.student_id);
  // The student is checked before the section, so when both are unknown the error names the
  // student.
  if (!student) return fail(pipeline::record_not_found("학생"));
  const std::optional<storage::SectionDef> section = records.section_def_by_key(input.section_key);
  if (!section) return fail(pipeline::record_not_found("학교생활기록부 항목"));

  const pipeline::ResolvedEvidence resolved = pipeline::resolve_evidence_notes(
      records, student->meta.id, section->key, input.evidence_note_ids,
      input.excluded_note_ids.value_or(std::vector<std::string>{}));
  std::vector<EvidenceNote> evidence = resolved.evidence;
  // Concerns go after the usable entries, the order CheckContext::evidence asks for.
  evidence.insert(evidence.end(), resolved.concerns.begin(), resolved.concerns.end());
  // Reads the joined list, so it has to run before evidence is moved into the context.
  std::vector<std::string> keywords =
      pipeline::keywords_for_evidence(*student, section->key, evidence);
  const pipeline::StageCheckContext stage =
      pipeline::gather_check_context(records, *student, *section, input.class_id);
  CheckContext context =
      draft_check_context(stage, std::move(evidence), std::move(keywords),
                          input.mode.value_or(CheckMode::kDraft), input.source_text.value_or(""));
  context.own_names = {student->name};
  return check_draft(input.candidate, context);
}

}  // namespace mireudam::ai::checks
