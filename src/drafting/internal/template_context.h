// The one context object a prompt template is rendered over: the same sixteen names for every
// request, in a fixed order (student, section, class, notes, current_text, extra_instruction, term,
// evidence, concerns, keywords, skeleton, avoid, target, candidate, checks, shorten), each filled
// with none, an empty text or an empty list when a request has nothing for it, so a template can
// always name every key. These names are the vocabulary of every built-in and teacher template.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "drafting/internal/draft_candidate.h"
#include "drafting/internal/evidence_note.h"
#include "drafting/internal/prompt_render.h"
#include "providers/ai_error.h"
#include "storage/prompt_template.h"
#include "storage/records/class_record.h"
#include "storage/records/note_record.h"
#include "storage/records/student_record.h"
#include "storage/section_catalog.h"

namespace mireudam::ai {

// Expressions already used in classmates' texts, which a new text should not repeat.
struct AvoidLists {
  std::vector<std::string> phrases;
  std::vector<std::string> openers;
  std::vector<std::string> closers;
  std::vector<std::string> trait_orders;

  bool operator==(const AvoidLists&) const = default;
};

// The length a draft aims at.
struct LengthTarget {
  std::uint32_t min_sentences = 0;
  std::uint32_t max_sentences = 0;
  std::uint32_t approx_chars = 0;
  std::uint32_t bytes = 0;

  bool operator==(const LengthTarget&) const = default;
};

struct ShortenFigures {
  std::uint32_t current_bytes = 0;
  std::uint32_t limit_bytes = 0;
  std::uint32_t remove_bytes = 0;

  bool operator==(const ShortenFigures&) const = default;
};

// What every request knows: whom and what it is about.
struct TemplateBasics {
  std::string alias;  // the student's name in the prompt ("학생A")
  storage::Student student;
  storage::SectionDef section;
  std::vector<storage::Note> notes;
  std::string current_text;
  std::string extra_instruction;
  std::optional<storage::Class> class_record;
  std::uint32_t year = 0;
  std::uint32_t semester = 0;
};

// What a stage adds; empty where the stage has nothing.
struct TemplateExtras {
  std::vector<EvidenceNote> evidence;
  std::vector<EvidenceNote> concerns;
  std::vector<std::string> keywords;
  AvoidLists avoid;
  std::vector<CritiqueIssue> issues;
  std::vector<std::string> checks;
  std::optional<storage::SkeletonDef> skeleton;
  std::optional<DraftCandidate> candidate;
  std::optional<LengthTarget> target;
  ShortenFigures shorten;
};

// The context: texts of notes, evidence, keywords and candidate sentences with their lines
// collapsed (collapse_lines); the current text, the extra instruction, the avoid lists, the
// checks, the skeleton's steps and the evidence ids unchanged. Never fails.
nlohmann::ordered_json build_template_context(const TemplateBasics& basics,
                                              const TemplateExtras& extras);

// The evidence maps: id, date, section, activity, observation, quote, artifact, role, change,
// traitTags, in that order; absent quote, artifact, role and change are none.
nlohmann::ordered_json write_evidence_note(const std::vector<EvidenceNote>& notes);

// The issue maps (type, label, note) of the issues about sentence `n`, in the issues' order.
nlohmann::ordered_json sentence_issue_maps(const std::vector<CritiqueIssue>& issues,
                                           std::uint32_t n);

// Builds the context and renders the template over it (see render_prompt_with_context).
Result<RenderedPrompt, AiError> render_prompt_template(const storage::Template& prompt,
                                                       const TemplateBasics& basics,
                                                       const TemplateExtras& extras);

}  // namespace mireudam::ai
