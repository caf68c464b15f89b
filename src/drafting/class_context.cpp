/*
 * Gathers what a student's classmates have already written for a record section, so that a new
 * draft can be kept apart from it. The flow is to pick the class, load and order its members, then
 * collect one text entry per classmate with a matching draft; the student's place in that order
 * also yields the skeleton of the member just before. Further helpers collect the student's own
 * earlier sentences, describe the order in which drafts bring up traits, and step through skeleton
 * ids. Everything is read from the record store on each call and nothing is cached.
 */
#include "drafting/internal/class_context.h"

#include <algorithm>
#include <set>

#include "drafting/checks/internal/evidence_words.h"
#include "drafting/internal/pipeline_text.h"
#include "drafting/note_evidence.h"
#include "text/sentence_split.h"

namespace mireudam::ai::pipeline {
namespace {

using storage::Class;
using storage::Draft;
using storage::Student;

// Walks the versions from the back, so the AI version stored last wins even when versions from
// another source follow it. The pointer leads into the draft and is valid only while that draft
// lives unchanged.
const storage::DraftVersion* latest_ai_version(const Draft& draft) {
  for (auto it = draft.versions.rbegin(); it != draft.versions.rend(); ++it) {
    if (it->source == storage::DraftVersionSource::kAi) return &*it;
  }
  return nullptr;
}

// For a per-class section, a missing filter does not mean any class: the comparison then rejects a
// draft that names one. For other sections the class is ignored and being live is enough.
bool draft_matches_filter(const Draft& draft, const storage::SectionDef& section,
                          const std::optional<std::string>& class_filter) {
  if (!draft.meta.live()) return false;
  if (!section.per_class) return true;
  return draft.class_id == class_filter;
}

}  // namespace

// A given id wins as soon as its class exists, without a look at its kind or members. An unknown
// id is no error and falls through to the student's own classes: first the kind the section asks
// for, then homeroom, then whichever class is listed first. None is returned only when the student
// has no class either.
std::optional<Class> pick_section_class(const storage::RecordStoreRead& records,
                                        std::string_view student_id,
                                        const storage::SectionDef& section,
                                        const std::optional<std::string>& class_id) {
  if (class_id) {
    if (auto given = records.get_class(*class_id)) return given;
  }
  const std::vector<Class> classes = records.classes_of_student(student_id);
  // The club section asks for the club kind whatever its scope says.
  const storage::ClassKind wanted =
      section.key == "club" ? storage::ClassKind::kClub : section.scope;
  for (const storage::ClassKind kind : {wanted, storage::ClassKind::kHomeroom}) {
    auto found = std::find_if(classes.begin(), classes.end(),
                              [kind](const Class& c) { return c.kind == kind; });
    if (found != classes.end()) return *found;
  }
  if (!classes.empty()) return classes.front();
  return std::nullopt;
}

// Repeated ids are taken once and ids without a student are dropped, so the result can be shorter
// than the class's id list. Positions must therefore be counted in this result and not in
// member_ids.
std::vector<Student> load_class_members(const storage::RecordStoreRead& records,
                                        const std::optional<Class>& chosen) {
  std::vector<Student> members;
  if (!chosen) return members;
  std::set<std::string, std::less<>> taken;
  for (const std::string& id : chosen->member_ids) {
    if (taken.contains(id)) continue;
    auto student = records.get_student(id);
    if (!student) continue;
    taken.insert(id);
    members.push_back(std::move(*student));
  }
  // Name and then id break ties between equal numbers, which keeps a student's position, and so
  // the skeleton chosen from it, the same however the class lists its members.
  std::stable_sort(members.begin(), members.end(), [](const Student& a, const Student& b) {
    if (a.no != b.no) return a.no < b.no;
    if (a.name != b.name) return a.name < b.name;
    return a.meta.id < b.meta.id;
  });
  return members;
}

// Sentences come from the current text first and then from the latest AI version, so wording the
// teacher has since edited away is still taken into account. The draft sentences and skeleton come
// from the AI version alone and keep their defaults when there is none.
ClassmateText classmate_text_entry(const Student& student, const Draft& draft) {
  ClassmateText entry;
  entry.student_id = student.meta.id;
  entry.no = student.no;
  entry.current_sentences = text::split_record_sentences(draft.current);
  sentences_not_in(entry.sentences, draft.current);
  if (const storage::DraftVersion* ai = latest_ai_version(draft)) {
    sentences_not_in(entry.sentences, ai->text);
    if (ai->sentences) entry.draft_sentences = *ai->sentences;
    entry.skeleton = ai->skeleton;
  }
  return entry;
}

std::vector<ClassmateText> collect_classmate_texts(const storage::RecordStoreRead& records,
                                                   std::string_view student_id,
                                                   const storage::SectionDef& section,
                                                   const std::vector<Student>& members,
                                                   const std::optional<std::string>& class_filter) {
  const std::vector<Draft> drafts = records.drafts_of_section(section.key);
  const auto rules = records.check_rules_for_year();
  std::vector<ClassmateText> out;
  for (const Student& member : members) {
    if (member.meta.id == student_id) continue;
    auto draft = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) {
      return d.student_id == member.meta.id && draft_matches_filter(d, section, class_filter);
    });
    // A member without a matching draft gets no entry, so classmates may be shorter than members
    // and the two must not be matched by index.
    if (draft == drafts.end()) continue;
    ClassmateText entry = classmate_text_entry(member, *draft);
    std::vector<EvidenceNote> notes;
    // The tokens are drawn from the member's notes without choosing by section.
    for (const storage::Note& note : records.notes_of_student(member.meta.id)) {
      notes.push_back(make_evidence_note("", note, section.key, nullptr));
    }
    entry.tokens = checks::evidence_tokens(notes, *rules);
    out.push_back(std::move(entry));
  }
  return out;
}

ClassContext gather_class_context(const storage::RecordStoreRead& records,
                                  std::string_view student_id, const storage::SectionDef& section,
                                  const std::optional<std::string>& class_id) {
  ClassContext context;
  context.chosen_class = pick_section_class(records, student_id, section, class_id);
  context.members = load_class_members(records, context.chosen_class);
  // The filter is the id the caller gave, not the class picked above, which may be a fallback.
  const std::optional<std::string> filter = section.per_class ? class_id : std::nullopt;
  context.classmates =
      collect_classmate_texts(records, student_id, section, context.members, filter);
  auto self = std::find_if(context.members.begin(), context.members.end(),
                           [student_id](const Student& s) { return s.meta.id == student_id; });
  // The first member has nobody before them, and std::prev on begin() would be undefined. A
  // student who is not in the list also leaves with the default position and no previous skeleton.
  if (self == context.members.end() || self == context.members.begin()) return context;
  context.position = static_cast<std::size_t>(self - context.members.begin());
  const std::string& before = std::prev(self)->meta.id;
  // With members numbered 3, 5 and 8 and student 8 asked for, the position is 2 and student 5 is
  // looked up. If 5 has no entry, the skeleton stays unset; the search does not go back to 3.
  for (const ClassmateText& classmate : context.classmates) {
    if (classmate.student_id == before) context.previous_skeleton = classmate.skeleton;
  }
  return context;
}

// Drafts are matched by student alone, so those for different classes are joined. Their entries
// are appended without comparison, and a sentence held by two drafts appears twice.
std::vector<std::string> own_previous_sentences(const storage::RecordStoreRead& records,
                                                const Student& student,
                                                const storage::SectionDef& section) {
  std::vector<std::string> sentences;
  for (const Draft& draft : records.drafts_of_section(section.key)) {
    if (draft.student_id != student.meta.id) continue;
    const ClassmateText entry = classmate_text_entry(student, draft);
    sentences.insert(sentences.end(), entry.sentences.begin(), entry.sentences.end());
  }
  return sentences;
}

std::optional<std::string> trait_order_of_sentences(
    const storage::RecordStoreRead& records, const std::vector<storage::DraftSentence>& sentences,
    const storage::Taxonomy* cards) {
  std::vector<std::string> ids;
  for (const storage::DraftSentence& sentence : sentences) {
    if (sentence.note_ids) ids.insert(ids.end(), sentence.note_ids->begin(), sentence.note_ids->end());
  }
  if (ids.empty()) return std::nullopt;
  const std::vector<storage::Note> notes = records.notes_by_ids(ids);
  std::vector<std::string> labels;
  // Walking the ids rather than the fetched notes keeps the order of the sentences, whatever order
  // the store returns. Ids without a note are passed over. Labels A, then B and A, then C give "A
  // → B → C", each at its first appearance.
  for (const std::string& id : ids) {
    auto note = std::find_if(notes.begin(), notes.end(),
                             [&id](const storage::Note& n) { return n.meta.id == id; });
    if (note == notes.end()) continue;
    for (std::string& label : trait_labels(*note, cards)) {
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
        labels.push_back(std::move(label));
      }
    }
  }
  // A single label has no order to compare.
  if (labels.size() < 2) return std::nullopt;
  std::string joined = labels.front();
  for (std::size_t i = 1; i < labels.size(); ++i) joined += " → " + labels[i];
  return joined;
}

std::vector<std::string> classmate_trait_orders(const storage::RecordStoreRead& records,
                                                const std::vector<ClassmateText>& classmates,
                                                const storage::Taxonomy* cards) {
  std::vector<std::string> orders;
  for (const ClassmateText& classmate : classmates) {
    if (auto order = trait_order_of_sentences(records, classmate.draft_sentences, cards)) {
      orders.push_back(std::move(*order));
    }
  }
  return orders;
}

// Steps to the following id and wraps at the end: of three ids, the last has index 2 and (2 + 1) %
// 3 leads back to the first. An unknown current id starts at the first, and a lone id returns
// itself.
std::string next_skeleton_id(const std::vector<std::string>& ids, std::string_view current) {
  if (ids.empty()) return "";
  auto found = std::find(ids.begin(), ids.end(), current);
  if (found == ids.end()) return ids.front();
  return ids[static_cast<std::size_t>(found - ids.begin() + 1) % ids.size()];
}

}  // namespace mireudam::ai::pipeline
