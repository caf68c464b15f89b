/*
 * Decides which of a student's notes an AI request may use as evidence and turns them into
 * numbered entries. One path sorts a list of notes into evidence, concerns and exclusions with
 * reasons; the other rebuilds entries from ids already chosen. Both pass each candidate through
 * the same exclusion test (flags first, then the sensitive-expression rule) and build entries the
 * same way, so a note's text takes the same shape on either path. Concern notes reach a request
 * only for the behavior section. The remaining helpers pick usable notes and keywords for a
 * section without building entries.
 */
#include "drafting/note_evidence.h"

#include <algorithm>
#include <array>

#include "storage/section_keys.h"
#include "text/utf8.h"

namespace mireudam::ai::pipeline {
namespace {

using storage::Note;
using storage::NotePolarity;

constexpr std::string_view kSensitiveRule = "sensitive";
constexpr std::string_view kConcernReason = "우려 기록(행동특성 및 종합의견에만 씀)";

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool is_concern(const Note& note) { return note.fields.polarity == NotePolarity::kConcern; }

// White space alone counts as absent, so an entry never carries an empty quote, artifact or role.
std::optional<std::string> trimmed_present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = text::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The label of the section a note is shown under for a request about `section_key`.
std::string_view note_section_label(const Note& note, std::string_view section_key) {
  const std::vector<std::string> keys = storage::note_section_keys(note);
  // The requested section wins even when the note belongs to several. Otherwise the first of the
  // four known keys in the note's own order decides: keys career, club for a behavior request give
  // "진로".
  if (contains(keys, section_key)) return section_short_label(section_key);
  for (const std::string& key : keys) {
    if (key == "club" || key == "career" || key == "behavior" || key == "autonomy") {
      return section_short_label(key);
    }
  }
  return "기타";
}

std::string evidence_label(std::size_t number) { return "E" + std::to_string(number); }

void sort_oldest_first(std::vector<const Note*>& notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note* a, const Note* b) { return note_before(*a, *b); });
}

}  // namespace

std::string_view section_short_label(std::string_view section_key) {
  if (section_key == "club") return "동아리";
  if (section_key == "career") return "진로";
  if (section_key == "behavior") return "행특";
  if (section_key == "autonomy") return "자율";
  return "기타";
}

// The first matching flag decides: a note that is both sensitive and excluded from AI reports only
// its sensitivity. None means no flag is set, not that the wording was examined.
std::optional<std::string> note_flag_label(const Note& note) {
  using storage::NoteSensitivity;
  if (note.fields.sensitive && *note.fields.sensitive != NoteSensitivity::kNone) {
    // Indexed by the enum's numeric value, so the order must follow the enumerators, and a new
    // enumerator needs an entry here. Index 1 gives "민감 정보(건강)".
    static constexpr std::array<std::string_view, 5> kKinds{"", "건강", "가정", "징계·학폭",
                                                            "상담 비공개"};
    return "민감 정보(" + std::string(kKinds[static_cast<std::size_t>(*note.fields.sensitive)]) +
           ")";
  }
  if (note.fields.ai_excluded.value_or(false)) return std::string("AI 제외");
  if (note.fields.verified == storage::NoteVerification::kReported) {
    return std::string("전해 들음");
  }
  return std::nullopt;
}

// Looks at the free texts only, not at trait tags. The views point into `note`, so nothing is
// copied.
bool note_has_sensitive_expression(const Note& note, const lint::CompiledLintRuleSet& rules) {
  std::vector<std::string_view> texts{note.activity, note.evidence};
  for (const auto* field : {&note.fields.quote, &note.fields.artifact, &note.fields.role}) {
    if (*field) texts.push_back(**field);
  }
  if (note.fields.change) {
    texts.push_back(note.fields.change->before);
    texts.push_back(note.fields.change->after);
  }
  const lint::LintContext empty_context;
  for (std::string_view text : texts) {
    // The cheaper question whether the rule could report at all comes first, sparing a full lint
    // run for most texts that cannot match.
    if (text::is_blank(text) || !lint::may_report_rule(text, kSensitiveRule, rules)) continue;
    // Linted as behavior text whatever section the request is about, so a note gets the same
    // verdict for each section.
    for (const lint::LintIssue& issue : lint::lint_text(text, "behavior", rules, empty_context)) {
      if (issue.rule_id == kSensitiveRule) return true;
    }
  }
  return false;
}

std::optional<std::string> note_exclusion_reason(const Note& note,
                                                 const lint::CompiledLintRuleSet& rules) {
  if (auto flag = note_flag_label(note)) return flag;
  if (note_has_sensitive_expression(note, rules)) return std::string("민감 표현");
  return std::nullopt;
}

// A code the taxonomy lacks, or any code without a taxonomy, stands as its own label; order and
// repeats are kept.
std::vector<std::string> trait_labels(const Note& note, const storage::Taxonomy* cards) {
  std::vector<std::string> labels;
  if (!note.fields.trait_tags) return labels;
  for (const std::string& code : *note.fields.trait_tags) {
    std::string label = code;
    if (cards != nullptr) {
      auto found = std::find_if(cards->traits.begin(), cards->traits.end(),
                                [&code](const storage::TraitDef& t) { return t.code == code; });
      if (found != cards->traits.end()) label = found->label;
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

EvidenceNote make_evidence_note(std::string label, const Note& note, std::string_view section_key,
                                const storage::Taxonomy* cards) {
  EvidenceNote entry;
  entry.id = std::move(label);
  entry.note_id = note.meta.id;
  entry.date = note.date;
  entry.section = std::string(note_section_label(note, section_key));
  entry.activity = std::string(text::trim_white_space(note.activity));
  entry.observation = std::string(text::trim_white_space(note.evidence));
  entry.trait_tags = trait_labels(note, cards);
  entry.quote = trimmed_present(note.fields.quote);
  entry.artifact = trimmed_present(note.fields.artifact);
  entry.role = trimmed_present(note.fields.role);
  // Copied as it stands, without the trimming the other texts get.
  entry.change = note.fields.change;
  if (note.fields.source_type) {
    entry.source_type = std::string(json::enum_name(*note.fields.source_type));
  }
  return entry;
}

// Dates compare as text, which is chronological for YYYY-MM-DD. Creation time and then id break
// ties, so notes with different ids have one fixed order whatever order they arrive in.
bool note_before(const Note& a, const Note& b) {
  if (a.date != b.date) return a.date < b.date;
  if (a.meta.created_at != b.meta.created_at) return a.meta.created_at < b.meta.created_at;
  return a.meta.id < b.meta.id;
}

SectionEvidence collect_section_evidence(const std::vector<Note>& notes,
                                         std::string_view section_key,
                                         const storage::Taxonomy* cards,
                                         const lint::CompiledLintRuleSet& rules) {
  const bool behavior = section_key == "behavior";
  std::vector<const Note*> own, others, concerns;
  std::vector<std::pair<const Note*, std::string>> excluded;
  for (const Note& note : notes) {
    if (!note.meta.live()) continue;
    const std::vector<std::string> keys = storage::note_section_keys(note);
    if (contains(keys, section_key)) {
      if (auto reason = note_exclusion_reason(note, rules)) {
        // A note of this section that is held back is recorded with its reason, so it can be shown
        // rather than silently vanish.
        excluded.emplace_back(&note, std::move(*reason));
      } else if (!is_concern(note)) {
        own.push_back(&note);
      } else if (behavior) {
        concerns.push_back(&note);
      } else {
        excluded.emplace_back(&note, std::string(kConcernReason));
      }
      continue;
    }
    // Notes of other sections only supplement a behavior request. Those that fail a test here are
    // skipped without an exclusion entry.
    const bool other_section =
        contains(keys, "club") || contains(keys, "career") || contains(keys, "autonomy");
    if (behavior && !is_concern(note) && other_section && !note_exclusion_reason(note, rules)) {
      others.push_back(&note);
    }
  }
  sort_oldest_first(own);
  sort_oldest_first(concerns);
  std::stable_sort(excluded.begin(), excluded.end(),
                   [](const auto& a, const auto& b) { return note_before(*a.first, *b.first); });
  sort_oldest_first(others);
  // The list is oldest first, so erasing from the front keeps the six newest: of eight notes the
  // first two go.
  if (others.size() > 6) others.erase(others.begin(), others.end() - 6);

  SectionEvidence out;
  // One counter runs through all three groups, so labels never collide: three own notes, two
  // others and one concern become E1 to E3, E4 to E5 and E6.
  std::size_t counter = 0;
  for (const auto* group : {&own, &others}) {
    for (const Note* note : *group) {
      out.evidence.push_back(
          make_evidence_note(evidence_label(++counter), *note, section_key, cards));
    }
  }
  for (const Note* note : concerns) {
    out.concerns.push_back(
        make_evidence_note(evidence_label(++counter), *note, section_key, cards));
  }
  for (const auto& [note, reason] : excluded) {
    out.excluded.push_back({note->meta.id, note->date, note->activity, note->evidence, reason});
  }
  // Holds the section's own notes only, neither the supplements nor the concerns.
  for (const Note* note : own) out.evidence_notes.push_back(*note);
  return out;
}

ResolvedEvidence resolve_evidence_notes(const storage::RecordStoreRead& records,
                                        std::string_view student_id, std::string_view section_key,
                                        const std::vector<std::string>& evidence_ids,
                                        const std::vector<std::string>& excluded_ids) {
  ResolvedEvidence out;
  if (evidence_ids.empty()) return out;
  const auto cards = records.taxonomy_for_year();
  // Points into `cards`, which must therefore outlive the loop.
  const storage::Taxonomy* card_list = cards ? &*cards : nullptr;
  const auto rules = records.lint_rules_for_year();
  const std::vector<Note> notes = records.notes_by_ids(evidence_ids);
  for (std::size_t i = 0; i < evidence_ids.size(); ++i) {
    const std::string& id = evidence_ids[i];
    auto found = std::find_if(notes.begin(), notes.end(),
                              [&id](const Note& note) { return note.meta.id == id; });
    // Matched by id, so the order the store returns does not matter. An unknown id or another
    // student's note is passed over without an error.
    if (found == notes.end() || found->student_id != student_id) continue;
    if (contains(excluded_ids, id) || note_exclusion_reason(*found, *rules)) continue;
    const bool concern = is_concern(*found);
    if (concern && section_key != "behavior") continue;
    (concern ? out.concerns : out.evidence)
        .push_back(make_evidence_note(evidence_label(i + 1), *found, section_key, card_list));
  }
  return out;
}

// Tests the flags only and does not run the lint rule, and it leaves concerns out even for
// behavior. The pointers refer to elements of `notes`, which must stay alive and unmodified while
// they are used.
std::vector<const Note*> usable_section_notes(const std::vector<Note>& notes,
                                              std::string_view section_key) {
  std::vector<const Note*> usable;
  for (const Note& note : notes) {
    const bool sensitive =
        note.fields.sensitive && *note.fields.sensitive != storage::NoteSensitivity::kNone;
    if (sensitive || note.fields.ai_excluded.value_or(false) ||
        note.fields.verified == storage::NoteVerification::kReported || is_concern(note)) {
      continue;
    }
    if (contains(storage::note_section_keys(note), section_key)) usable.push_back(&note);
  }
  return usable;
}

std::vector<std::string> student_section_keywords(
    const storage::Student& student, std::string_view section_key,
    const std::function<bool(std::string_view)>& note_in_request) {
  std::vector<std::string> texts;
  for (const storage::StudentKeyword& keyword : student.keywords) {
    // A keyword without a section belongs to behavior alone.
    const bool applies =
        keyword.section_key ? *keyword.section_key == section_key : section_key == "behavior";
    if (!applies) continue;
    // A keyword tied to a note follows that note: it is dropped when the predicate rejects the
    // note or no predicate is given.
    if (keyword.note_id && !(note_in_request && note_in_request(*keyword.note_id))) continue;
    if (!contains(texts, keyword.text)) texts.push_back(keyword.text);
  }
  return texts;
}

}  // namespace mireudam::ai::pipeline
