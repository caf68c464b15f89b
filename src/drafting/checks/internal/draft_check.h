// The local check of one candidate record text, without any AI: evidence numbers, words the
// evidence does not back, copying from the student's own writing or from classmates, the lint,
// bare trait labels, keywords, the byte limit, repeated sentence structure, individuality and the
// AI-tell score. The AI draft commands, the stage preparation and the class report run it.
// Pure: keeps nothing between calls and never fails; shares only the immutable rules and the
// process-wide pattern cache, so any number of checks may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drafting/checks/internal/check_result.h"
#include "drafting/internal/draft_candidate.h"
#include "drafting/internal/evidence_note.h"
#include "lint/lint_engine.h"
#include "storage/check_rules.h"
#include "text/text_compare.h"

namespace mireudam::ai::checks {

enum class CheckMode {
  kDraft,   // a new AI draft whose sentences cite evidence numbers
  kPolish,  // an AI polish of the teacher's own text
  kStored,  // a text already in the record, without evidence numbers
};

// One classmate's texts for the section.
struct PeerText {
  std::uint32_t no = 0;                             // the student number
  std::vector<std::string> sentences;               // distinct sentences of their texts
  std::optional<std::vector<std::string>> current;  // sentences of their current text
  std::vector<std::string> tokens;                  // their evidence tokens

  bool operator==(const PeerText&) const = default;
};

// What the check compares of a classmate: each sentence folded and as shingles, and the shingles
// of the whole text (the current text when there is one, else every sentence).
struct PeerForms {
  std::vector<std::string> folded;
  std::vector<text::ShingleSet> shingles;
  std::optional<text::ShingleSet> whole;  // none: no text to compare
};

PeerForms make_peer_forms(const PeerText& peer);

// The pieces a candidate and one peer have in common, counted beforehand by a caller that
// compares every student with every other: candidate sentence s (its place in the candidate's
// list) and the peer's sentence i share sentences[s * candidate_step + i * peer_step], and the two
// whole texts share `whole`. Points into the caller's table, which must outlive the check.
struct PeerCounts {
  const std::size_t* sentences = nullptr;
  std::size_t candidate_step = 0;
  std::size_t peer_step = 0;
  std::size_t whole = 0;
};

struct CheckContext {
  std::shared_ptr<const storage::CheckRules> rules;  // required
  std::vector<EvidenceNote> evidence;  // usable entries, then concern entries, in number order
  std::vector<std::string> keywords;   // the student's own keywords for the section
  // The student's own name: the notes about a student seldom write it, and a draft naming the
  // student states no fact that the evidence must back.
  std::vector<std::string> own_names;
  std::vector<PeerText> peers;
  // The compare forms of `peers`, one each in the same order, made once by a caller that checks
  // many students against the same classmates; empty: the check makes them. When they are given,
  // the check reads only each peer's `no`.
  std::vector<std::shared_ptr<const PeerForms>> peer_forms;
  // Given with `peer_forms` by a caller that has already counted the candidate against every
  // peer: the candidate's own compare forms (of its sentences as listed, blank ones included) and
  // one PeerCounts per peer in order. Without them the check counts for itself.
  std::shared_ptr<const PeerForms> own_forms;
  std::vector<PeerCounts> peer_counts;
  std::string source_text;  // the teacher's text that was polished; may be empty
  std::string section_key;
  std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules;  // none: no lint findings
  lint::LintContext lint_context;
  std::uint32_t limit_bytes = 0;
  CheckMode mode = CheckMode::kDraft;
};

// Of the candidate the check reads its sentences (text and cited evidence numbers) and whether
// the AI said the evidence was thin. The findings in step order (sentence findings sentence by
// sentence, then the whole-text ones) with their Korean messages, plus scores and one row per
// non-blank sentence.
CheckResult check_draft(const DraftCandidate& candidate, const CheckContext& context);

}  // namespace mireudam::ai::checks
