/*
 * Finds the draft a chat works on and the drafts of other students to compare it with. A lookup
 * first settles the key, from the subject class of the chat or from the domain rules, and then
 * reads the text under it. The comparison side reads all drafts of a section once, groups them by
 * student, and walks the students in roster order, picking the texts that belong to the right
 * class. The store is read several times along the way, so a result may mix states from before and
 * after a concurrent change.
 */
#include "chat/context/internal/peer_drafts.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "chat/context/internal/chat_sections.h"
#include "domain/class_workers.h"
#include "domain/draft_workers.h"
#include "text/utf8.h"

namespace mireudam::chat::context {
namespace {

// The section all subject-chat comparisons use, whatever section the passed key names.
constexpr std::string_view kSubjectSection = "subject_detail";

// The drafts of each student, in the order the store listed them.
using DraftsByStudent = std::map<std::string, std::vector<storage::Draft>, std::less<>>;

DraftsByStudent group_by_student(std::vector<storage::Draft> drafts) {
  DraftsByStudent grouped;
  for (storage::Draft& draft : drafts) {
    // The map copies the student id as its key before push_back moves the draft away, so the id is
    // still intact when it is read.
    grouped[draft.student_id].push_back(std::move(draft));
  }
  return grouped;
}

// The trimmed current texts of the student's drafts that `accept` takes, blank ones left out.
template <class Accept>
void take_texts(const DraftsByStudent& drafts, std::string_view student_id, Accept accept,
                std::vector<std::string>& out) {
  // The map's transparent comparison lets the string_view be looked up without building a string.
  // A student without drafts is normal and adds nothing.
  const auto found = drafts.find(student_id);
  if (found == drafts.end()) return;
  for (const storage::Draft& draft : found->second) {
    if (!accept(draft)) continue;
    const std::string_view text = text::trim_white_space(draft.current);
    if (!text.empty()) out.emplace_back(text);
  }
}

// Spaces are removed so that labels typed differently still meet: "통합 과학" and "통합과학" compare
// equal.
std::string normalized_subject(const storage::Class& the_class) {
  return text::strip_spaces(class_subject_label(&the_class).value_or(std::string()));
}

// The chat class, then every other live subject class of the same subject in class list order.
std::vector<storage::Class> classes_of_same_subject(const storage::Class& chat_class,
                                                    const storage::RecordStore& store) {
  // The chat class goes in first and unconditionally, as the caller holds it, even if the class
  // list no longer has it.
  std::vector<storage::Class> classes{chat_class};
  const std::string subject = normalized_subject(chat_class);
  for (storage::Class& other : domain::class_list_worker(store)) {
    // Leaving out the chat class's own id keeps it from being listed twice, which would repeat all
    // of its members' drafts.
    if (other.kind == storage::ClassKind::kSubject && other.meta.id != chat_class.meta.id &&
        normalized_subject(other) == subject) {
      classes.push_back(std::move(other));
    }
  }
  return classes;
}

// The class's live members other than the student, sorted stably by grade, ban and number.
std::vector<storage::Student> other_members(const storage::Class& the_class,
                                            const storage::RecordStoreRead& records,
                                            std::string_view student_id) {
  std::vector<storage::Student> members;
  for (const std::string& id : the_class.member_ids) {
    if (id == student_id) continue;
    // Member ids the store no longer resolves are skipped, so a class list that still names a
    // removed student does no harm to the result.
    if (auto student = records.get_student(id)) members.push_back(std::move(*student));
  }
  // Members equal in grade, ban and number keep the order of member_ids, so the result is
  // repeatable.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    return std::tie(a.grade, a.ban, a.no) < std::tie(b.grade, b.ban, b.no);
  });
  return members;
}

}  // namespace

storage::DraftKey draft_lookup_key(const storage::Class* chat_class,
                                   const storage::RecordStore& store, std::string_view student_id,
                                   std::string_view section_key) {
  // A class of another kind is treated like no class at all: the key then comes from the domain
  // rules, not from that class's id.
  if (chat_class != nullptr && chat_class->kind == storage::ClassKind::kSubject) {
    return {std::string(student_id), std::string(section_key), chat_class->meta.id};
  }
  return domain::draft_key_for_section(store, student_id, section_key);
}

std::string latest_draft_text(const storage::Class* chat_class, const storage::RecordStore& store,
                              std::string_view student_id, std::string_view section_key) {
  const auto draft =
      domain::get_draft_by_key(store, draft_lookup_key(chat_class, store, student_id, section_key));
  // The text is returned untrimmed; callers that ask whether a draft exists trim it themselves,
  // since a draft of white space also comes back here.
  return draft ? draft->current : std::string();
}

std::vector<std::string> classmate_draft_texts(const storage::RecordStoreRead& records,
                                               std::string_view student_id,
                                               const storage::DraftKey& key) {
  const DraftsByStudent drafts = group_by_student(records.drafts_of_section(key.section_key));
  const auto of_key_class = [&key](const storage::Draft& draft) {
    // A key without a class accepts drafts of all classes. With a class, a draft saved without one
    // does not match.
    return !key.class_id || draft.class_id == key.class_id;
  };
  std::vector<std::string> texts;
  for (const storage::Student& classmate : records.classmates_of_student(student_id)) {
    if (classmate.meta.id == student_id) continue;
    take_texts(drafts, classmate.meta.id, of_key_class, texts);
  }
  return texts;
}

std::vector<std::string> peer_draft_texts(const storage::Class* chat_class,
                                          const storage::RecordStore& store,
                                          std::string_view student_id,
                                          const storage::DraftKey& key) {
  // The key matters on this path alone; with a chat class, the class and the fixed section decide
  // everything.
  if (chat_class == nullptr) return classmate_draft_texts(store, student_id, key);
  // Read and grouped once before the loops, so that each member of each class costs a map lookup
  // instead of another store read.
  const DraftsByStudent drafts = group_by_student(store.drafts_of_section(kSubjectSection));
  std::vector<std::string> texts;
  for (const storage::Class& candidate : classes_of_same_subject(*chat_class, store)) {
    const auto of_candidate = [&candidate](const storage::Draft& draft) {
      // A student may be in two classes of the same subject with a draft in each; matching the
      // class id puts each draft under its own class instead of listing both twice.
      return draft.class_id == candidate.meta.id;
    };
    for (const storage::Student& member : other_members(candidate, store, student_id)) {
      take_texts(drafts, member.meta.id, of_candidate, texts);
    }
  }
  return texts;
}

}  // namespace mireudam::chat::context
