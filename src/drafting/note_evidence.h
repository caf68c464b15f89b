// Which of a student's notes an AI request about one record section may use, and how: evidence
// (the section's own notes, and for the behavior section up to six newest notes of club, career
// and autonomy), concerns (behavior only) and notes left out with the reason the teacher sees. The
// AI cites evidence as E1, E2, ... The store is read only through its read-only interface; nothing
// here fails or writes. Pure functions apart from those reads; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafting/internal/evidence_note.h"
#include "lint/lint_engine.h"
#include "storage/record_store_read.h"
#include "storage/taxonomy.h"

namespace mireudam::ai::pipeline {

// A note of the section that stays out of the evidence; its texts copied unchanged.
struct ExcludedNote {
  std::string note_id;
  std::string date;
  std::string activity;
  std::string observation;
  std::string reason;

  bool operator==(const ExcludedNote&) const = default;
};

struct SectionEvidence {
  std::vector<EvidenceNote> evidence;  // the section's own notes, then other sections' notes
  std::vector<EvidenceNote> concerns;
  std::vector<ExcludedNote> excluded;
  std::vector<storage::Note> evidence_notes;  // the notes behind the section's own evidence
};

struct ResolvedEvidence {
  std::vector<EvidenceNote> evidence;
  std::vector<EvidenceNote> concerns;
};

// "동아리", "진로", "행특", "자율", else "기타".
std::string_view section_short_label(std::string_view section_key);

// "민감 정보(건강|가정|징계·학폭|상담 비공개)", "AI 제외" or "전해 들음", the first that applies.
std::optional<std::string> note_flag_label(const storage::Note& note);

// Whether a text of the note (activity, evidence, quote, artifact, role, change before and after;
// blank ones skipped) holds an expression of the lint rule "sensitive", linted as behavior with an
// empty lint context. Stops at the first hit.
bool note_has_sensitive_expression(const storage::Note& note,
                                   const lint::CompiledLintRuleSet& rules);

// The flag label, else "민감 표현" for a sensitive expression, else none.
std::optional<std::string> note_exclusion_reason(const storage::Note& note,
                                                 const lint::CompiledLintRuleSet& rules);

// The card label of each trait code, in order (the code itself when the card list lacks it).
std::vector<std::string> trait_labels(const storage::Note& note, const storage::Taxonomy* cards);

EvidenceNote make_evidence_note(std::string label, const storage::Note& note,
                                std::string_view section_key, const storage::Taxonomy* cards);

// Oldest first: by date, then createdAt, then id, byte by byte.
bool note_before(const storage::Note& a, const storage::Note& b);

// The notes of `notes` sorted into evidence, concerns and excluded for the section, numbered with
// one counter over the section's own evidence, then the other sections' notes, then the concerns.
SectionEvidence collect_section_evidence(const std::vector<storage::Note>& notes,
                                         std::string_view section_key,
                                         const storage::Taxonomy* cards,
                                         const lint::CompiledLintRuleSet& rules);

// The request's own evidence ids labelled by their position in the list (E1 for the first id,
// with gaps where a note drops out), in list order. Notes of other students, excluded ids, notes
// with an exclusion reason and concerns outside behavior are dropped without a trace.
ResolvedEvidence resolve_evidence_notes(const storage::RecordStoreRead& records,
                                        std::string_view student_id, std::string_view section_key,
                                        const std::vector<std::string>& evidence_ids,
                                        const std::vector<std::string>& excluded_ids);

// The notes without a flag or concern that count for the section, in input order. Neither checks
// deletion nor lints.
std::vector<const storage::Note*> usable_section_notes(const std::vector<storage::Note>& notes,
                                                       std::string_view section_key);

// The keyword texts of the student for the section, each once, first seen first: a keyword counts
// for its own section, one without a section for behavior, and one tied to a note only when
// `note_in_request` accepts that note id.
std::vector<std::string> student_section_keywords(
    const storage::Student& student, std::string_view section_key,
    const std::function<bool(std::string_view)>& note_in_request);

}  // namespace mireudam::ai::pipeline
