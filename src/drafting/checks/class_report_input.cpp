/*
 * Gathers from the record store what the class report is computed from, with one entry per class
 * member. The class and section are resolved first, then the data the members share is read once
 * and passed around as a set of references. A student's drafts come from an index built up front,
 * while notes and earlier student records are still read from the store per member. The shared
 * references own nothing, so the locals behind them have to outlive the loop that builds the
 * members.
 */
#include "drafting/checks/internal/class_report_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "drafting/internal/class_context.h"
#include "drafting/note_evidence.h"
#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

using storage::Draft;
using storage::Student;

// The live drafts of every section of the year, by section key and then student id, each group
// in the store's order (ascending draft id). One read per section.
class DraftIndex {
 public:
  DraftIndex(const storage::RecordStoreRead& records,
             const std::vector<storage::SectionDef>& sections) {
    for (const storage::SectionDef& section : sections) {
      // Section keys are expected to be distinct: a repeated key would land in the same map and
      // append the same drafts again.
      auto& by_student = index_[section.key];
      for (Draft& draft : records.drafts_of_section(section.key)) {
        // The map lookup copies the student id as its key before push_back moves the draft away.
        by_student[draft.student_id].push_back(std::move(draft));
      }
    }
  }

  // The result refers into the index, or to one shared empty vector when the section or the
  // student has no drafts, so callers can loop without a check. The empty vector is static because
  // a reference to an ordinary local would dangle.
  const std::vector<Draft>& drafts(const std::string& section_key,
                                   const std::string& student_id) const {
    static const std::vector<Draft> kNone;
    auto section = index_.find(section_key);
    if (section == index_.end()) return kNone;
    auto found = section->second.find(student_id);
    return found == section->second.end() ? kNone : found->second;
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<Draft>>> index_;
};

// cards is null when the taxonomy could not be loaded; the helpers hand it on as it is.
struct Shared {
  const storage::RecordStoreRead& records;
  const storage::Class& chosen_class;
  const storage::SectionDef& section;
  const std::vector<storage::SectionDef>& sections;
  const DraftIndex& drafts;
  const std::vector<storage::StudentNameEntry>& names;
  const storage::Taxonomy* cards;
  const lint::CompiledLintRuleSet& lint_rules;
};

// Picks the draft whose text the report shows, as a pointer into the index. A per-class section
// whose scope is the class's own kind needs the draft written for this very class; otherwise the
// first one is taken, which has the lowest id.
const Draft* chosen_draft(const Shared& shared, const Student& student) {
  const std::vector<Draft>& drafts = shared.drafts.drafts(shared.section.key, student.meta.id);
  if (drafts.empty()) return nullptr;
  if (shared.section.per_class && shared.chosen_class.kind == shared.section.scope) {
    auto found = std::find_if(drafts.begin(), drafts.end(), [&shared](const Draft& d) {
      return d.class_id == shared.chosen_class.meta.id;
    });
    // There is no fallback here: a student whose drafts belong to two other classes gets null, so
    // another class's text is not shown as this one's.
    return found == drafts.end() ? nullptr : &*found;
  }
  return &drafts.front();
}

// Searches the versions from the back, which relies on their being stored oldest first. The search
// stops at the first AI version it meets: if that one has no sentences the result is empty, even
// when an older AI version has some.
std::optional<std::string> newest_ai_trait_order(const Shared& shared, const Draft* draft) {
  if (draft == nullptr) return std::nullopt;
  auto newest = std::find_if(draft->versions.rbegin(), draft->versions.rend(),
                             [](const storage::DraftVersion& v) {
                               return v.source == storage::DraftVersionSource::kAi;
                             });
  if (newest == draft->versions.rend() || !newest->sentences) return std::nullopt;
  return pipeline::trait_order_of_sentences(shared.records, *newest->sentences, shared.cards);
}

// The students whose texts count as this student's earlier ones: a live previous-year record
// alone when one is linked, else the live same-named students of other school years.
std::vector<std::pair<PastReuseKind, Student>> earlier_sources(const Shared& shared,
                                                               const Student& student) {
  std::vector<std::pair<PastReuseKind, Student>> sources;
  // A link to the student's own record is ignored. A linked record the store does not return falls
  // through to the name search below.
  if (student.previous_student_id && *student.previous_student_id != student.meta.id) {
    if (auto previous = shared.records.get_student(*student.previous_student_id)) {
      sources.emplace_back(PastReuseKind::kOtherYear, std::move(*previous));
      return sources;
    }
  }
  for (const storage::StudentNameEntry& entry : shared.names) {
    // Names are compared exactly, and before get_student, so the store is asked only for
    // namesakes.
    if (entry.id == student.meta.id || entry.name != student.name) continue;
    std::optional<Student> other = shared.records.get_student(entry.id);
    // A namesake in the same school year is taken for a different student. A later year passes as
    // well as an earlier one.
    if (other && other->school_year != student.school_year) {
      sources.emplace_back(PastReuseKind::kSameName, std::move(*other));
    }
  }
  return sources;
}

// Blank drafts are dropped here, so both loops in other_texts can pass on what they find.
void add_other(std::vector<OtherRecordText>& out, PastReuseKind kind, const std::string& key,
               std::uint32_t school_year, const std::string& text) {
  if (text::is_blank(text)) return;
  out.push_back({kind, key, school_year, text});
}

std::vector<OtherRecordText> other_texts(const Shared& shared, const Student& student) {
  std::vector<OtherRecordText> out;
  for (const storage::SectionDef& other : shared.sections) {
    // The student's own draft in the reported section is the text under report, so it must not
    // count as its own source.
    if (other.key == shared.section.key) continue;
    for (const Draft& draft : shared.drafts.drafts(other.key, student.meta.id)) {
      add_other(out, PastReuseKind::kOtherSection, other.key, student.school_year, draft.current);
    }
  }
  for (const auto& [kind, source] : earlier_sources(shared, student)) {
    // No section is skipped for an earlier record, since reuse within the same section counts too.
    // The lookup goes through the same index, so a draft is found only under a section key that
    // this year's definitions contain.
    for (const storage::SectionDef& any : shared.sections) {
      for (const Draft& draft : shared.drafts.drafts(any.key, source.meta.id)) {
        add_other(out, kind, any.key, source.school_year, draft.current);
      }
    }
  }
  return out;
}

ReportMember gather_member(const Shared& shared, const Student& student) {
  ReportMember member;
  member.student_id = student.meta.id;
  member.no = student.no;
  member.name = student.name;
  const Draft* draft = chosen_draft(shared, student);
  // Without a draft the text keeps its default, and the member is still returned with its evidence
  // and keywords.
  if (draft != nullptr) member.text = draft->current;

  pipeline::SectionEvidence selection =
      pipeline::collect_section_evidence(shared.records.notes_of_student(student.meta.id),
                                         shared.section.key, shared.cards, shared.lint_rules);
  member.evidence = std::move(selection.evidence);
  // Concerns go in behind the evidence and before the keywords are chosen, because the callback
  // below looks note ids up in this combined list.
  member.evidence.insert(member.evidence.end(), selection.concerns.begin(),
                         selection.concerns.end());
  const std::vector<EvidenceNote>& evidence = member.evidence;
  member.keywords = pipeline::student_section_keywords(
      student, shared.section.key, [&evidence](std::string_view note_id) {
        return std::any_of(evidence.begin(), evidence.end(),
                           [note_id](const EvidenceNote& e) { return e.note_id == note_id; });
      });
  member.trait_order = newest_ai_trait_order(shared, draft);
  member.others = other_texts(shared, student);
  return member;
}

}  // namespace

Result<ClassReportInput> gather_class_report(const storage::RecordStoreRead& records,
                                             std::string_view class_id,
                                             std::string_view section_key) {
  // Both lookups that can fail come before the bulk reads, so an unknown class or section costs no
  // draft reads.
  const std::optional<storage::Class> chosen = records.get_class(class_id);
  if (!chosen) return fail(std::string(kReportClassNotFound));
  const std::optional<storage::SectionDef> section = records.section_def_by_key(section_key);
  if (!section) return fail(fmt::format("알 수 없는 학교생활기록부 항목입니다: {}", section_key));

  // A student listed twice in the class is one member, at its first place.
  const std::vector<Student> students = pipeline::load_class_members(records, chosen);
  // A failed taxonomy is not an error for the report: it becomes a null cards pointer below.
  const Result<storage::Taxonomy> taxonomy = records.taxonomy_for_year();
  const std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules = records.lint_rules_for_year();
  const std::vector<storage::SectionDef> sections = records.section_defs_for_year();
  const DraftIndex drafts(records, sections);
  const std::vector<storage::StudentNameEntry> names = records.student_name_list();
  // Everything named here is a local of this function, because Shared keeps references. The
  // shared_ptr held above likewise keeps the lint rules alive while the members are gathered.
  const Shared shared{records,  *chosen, *section, sections,
                      drafts,   names,   taxonomy ? &*taxonomy : nullptr, *lint_rules};

  ClassReportInput input;
  input.class_id = chosen->meta.id;
  input.section_key = section->key;
  input.limit_bytes = section->limit.bytes;
  for (const Student& student : students) input.members.push_back(gather_member(shared, student));
  return input;
}

}  // namespace mireudam::ai::checks
